// Keys as a person's hand gives them to KWin: through its fake-input protocol, which KWin
// offers only to programs whose desktop file lists it in X-KDE-Wayland-Interfaces (the KDE
// test session writes one for this program). Reads lines from standard input, "press CODE" or
// "release CODE" with Linux key codes (KEY_LEFTMETA is 125, KEY_D 32), and answers each with
// "ok" once the compositor has handled it; "ready" once the protocol is bound.
#include "fake-input-client-protocol.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <wayland-client.h>

namespace {

org_kde_kwin_fake_input* fakeInput = nullptr;

void handleGlobal(void*, wl_registry* registry, uint32_t name, const char* interface,
                  uint32_t version)
{
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void handleGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {handleGlobal, handleGlobalRemove};

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::cerr << "kde-fake-input: no Wayland display\n";
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!fakeInput) {
        std::cerr << "kde-fake-input: the compositor offers no org_kde_kwin_fake_input v4 to this "
                     "program (is its desktop file's X-KDE-Wayland-Interfaces seen?)\n";
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "Wendlo tests",
                                         "Keys as a person presses them");
    wl_display_roundtrip(display);
    std::cout << "ready" << std::endl;

    std::set<uint32_t> down;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string action;
        uint32_t code = 0;
        if (!(words >> action >> code) || (action != "press" && action != "release")) {
            std::cout << "bad line: " << line << std::endl;
            continue;
        }
        const bool pressed = action == "press";
        org_kde_kwin_fake_input_keyboard_key(fakeInput, code, pressed ? 1 : 0);
        if (pressed)
            down.insert(code);
        else
            down.erase(code);
        if (wl_display_roundtrip(display) < 0) {
            std::cerr << "kde-fake-input: the compositor went away\n";
            return 1;
        }
        std::cout << "ok" << std::endl;
    }
    // A test that ends early leaves no key held in the session.
    for (const uint32_t code : down)
        org_kde_kwin_fake_input_keyboard_key(fakeInput, code, 0);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
