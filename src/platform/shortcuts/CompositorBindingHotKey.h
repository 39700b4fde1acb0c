#pragma once

#include "platform/HotKeyBackend.h"
#include "platform/shortcuts/CompositorBindings.h"
#include "platform/shortcuts/CompositorCommands.h"

// Wayland compositors without the shortcut portal let no program take a key: the user binds
// it in the compositor to Wendlo's commands, which reach the running instance through the
// command line. Nothing to register here; the binding says how, and where the compositor's IPC
// is reachable, Wendlo can add it for the session on the user's word.
class CompositorBindingHotKey : public HotKeyBackend
{
public:
    CompositorBindingHotKey(Compositor compositor, QString command, bool ipc = false)
        : m_compositor(compositor), m_command(std::move(command)), m_ipc(ipc)
    {
    }

    std::optional<QString> registerHotKey(QKeyCombination, Handler) override
    {
        return std::nullopt;
    }
    bool needsCompositorBinding() const override { return true; }
    std::optional<CompositorBinding> compositorBinding(QKeyCombination key) const override
    {
        return CompositorBindings::binding(m_compositor, key, m_command, m_ipc);
    }
    bool applyCompositorBinding(QKeyCombination key,
                                std::function<void(std::optional<QString>)> done) override
    {
        const CompositorBinding binding =
            CompositorBindings::binding(m_compositor, key, m_command, m_ipc);
        if (binding.runtimeCommands.isEmpty())
            return false;
        m_commands.run(binding.runtimeCommands, std::move(done));
        return true;
    }

private:
    Compositor m_compositor;
    QString m_command;
    bool m_ipc;
    CompositorCommands m_commands;
};
