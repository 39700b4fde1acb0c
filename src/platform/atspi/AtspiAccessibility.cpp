#include "platform/atspi/AtspiAccessibility.h"

#include "common/DebugLog.h"
#include "platform/atspi/AtspiHandle.h"
#include "platform/atspi/AtspiTextElement.h"
#include "platform/atspi/ToolkitOffsets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <atspi/atspi.h>
#include <vector>

namespace {

bool failed(GError*& error)
{
    if (!error)
        return false;
    g_clear_error(&error);
    return true;
}

bool hasState(AtspiStateSet* states, AtspiStateType state)
{
    return states && atspi_state_set_contains(states, state);
}

bool hasText(AtspiAccessible* accessible)
{
    AtspiText* text = atspi_accessible_get_text_iface(accessible);
    if (!text)
        return false;
    g_object_unref(text);
    return true;
}

std::vector<AtspiHandle> childrenOf(AtspiAccessible* parent)
{
    std::vector<AtspiHandle> result;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(parent, &error);
    if (failed(error))
        return result;
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(parent, i, &error);
        if (failed(error))
            break; // the application stopped answering: leave it
        if (child)
            result.emplace_back(child);
    }
    return result;
}

QString busName(AtspiAccessible* accessible)
{
    const AtspiObject* object = &accessible->parent;
    return object->app && object->app->bus_name ? QString::fromUtf8(object->app->bus_name)
                                                : QString();
}

// After the app's first window is up; the first search walks every application's tree.
constexpr int trackingStartMs = 1000;

// libatspi is one per process, and so is the thread that talks to it: its replies and events
// are dispatched by this thread's event loop, set once. It runs until the process ends.
QThread* accessibilityThread()
{
    static QThread* const thread = [] {
        auto* started = new QThread;
        started->setObjectName(QStringLiteral("accessibility"));
        started->start();
        return started;
    }();
    return thread;
}

// One turn with the focused field: it may change the field only while its caller still waits.
struct Turn
{
    enum Phase
    {
        Waiting,
        Changing,
        Abandoned
    };
    std::atomic<int> phase{Waiting};

    bool claimChange()
    {
        int expected = Waiting;
        return phase.compare_exchange_strong(expected, Changing) || expected == Changing;
    }
    bool abandon()
    {
        int expected = Waiting;
        return phase.compare_exchange_strong(expected, Abandoned);
    }
};

} // namespace

// Owned by the back end; the thread holds it only weakly, and posts answers through it.
struct AtspiAccessibility::Link
{
};

// Everything that touches libatspi. Lives on the back end's thread.
class AtspiAccessibility::Worker : public QObject
{
public:
    explicit Worker(Limits limits) : m_limits(limits) {}

    std::atomic<bool> connectFailed{false};

    void startTracking();
    // Ends the focus events this worker asked for.
    void stopTracking();
    std::unique_ptr<FocusedTextElement> focusedElement(std::function<bool()> mayChange);

private:
    struct Application
    {
        qint64 pid = 0;
        ToolkitOffsets offsets{ToolkitOffsets::Unit::CodePoint};
    };
    struct Search
    {
        QElapsedTimer clock;
        int nodes = 0;
    };

    bool connect();
    static void focusChanged(AtspiEvent* event, void* self);
    const Application* application(AtspiAccessible* accessible);
    bool isOwn(AtspiAccessible* accessible);
    bool isFocused(AtspiAccessible* accessible);
    AtspiHandle findFocused(AtspiAccessible* root, Search& search, int depth);
    AtspiHandle searchApplications();
    bool outOfTime(const Search& search) const;

    Limits m_limits;
    bool m_connected = false;
    AtspiEventListener* m_listener = nullptr;
    // The element that last gained focus, or the one found last time: usually still the one
    // with focus, which saves a search.
    AtspiHandle m_lastFocused;
    QHash<QString, Application> m_applications; // by bus name
};

AtspiAccessibility::AtspiAccessibility(std::unique_ptr<AccessibilityTrust> trust)
    : AtspiAccessibility(std::move(trust), Limits{})
{
}

AtspiAccessibility::AtspiAccessibility(std::unique_ptr<AccessibilityTrust> trust, Limits limits)
    : m_trust(std::move(trust)), m_worker(new Worker(limits)), m_link(std::make_shared<Link>())
{
    m_worker->moveToThread(accessibilityThread());
    QTimer::singleShot(trackingStartMs, &m_context, [this] {
        if (m_trust->isTrusted())
            QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->startTracking(); });
    });
}

AtspiAccessibility::~AtspiAccessibility()
{
    m_link.reset();
    // After every turn already handed over; nothing here waits for a stalled bus.
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] {
        worker->stopTracking();
        delete worker;
    });
}

bool AtspiAccessibility::isTrusted()
{
    return m_trust->isTrusted() && !m_worker->connectFailed;
}

bool AtspiAccessibility::isTrustedWithPrompt()
{
    return m_trust->isTrustedWithPrompt() && !m_worker->connectFailed;
}

void AtspiAccessibility::whenChanged(std::function<void()> listener)
{
    m_trust->whenChanged(std::move(listener));
}

void AtspiAccessibility::editFocused(std::function<void(FocusedTextElement*)> edit, int waitMs,
                                     std::function<void(bool ran)> done)
{
    auto turn = std::make_shared<Turn>();
    // Called once, on the main thread, by whichever comes first.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto finish = [answer](bool ran) {
        if (std::function<void(bool)> call = std::exchange(*answer, nullptr))
            call(ran);
    };
    QTimer::singleShot(waitMs, &m_context, [turn, finish] {
        // A change under way is waited for: giving up now could put the text in twice.
        if (turn->abandon()) {
            DebugLog::write(QStringLiteral("accessibility bus did not answer in time"));
            finish(false);
        }
    });
    std::weak_ptr<Link> link = m_link;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, turn, edit = std::move(edit), link, finish] {
            if (turn->phase == Turn::Abandoned)
                return;
            {
                const std::unique_ptr<FocusedTextElement> element =
                    worker->focusedElement([turn] { return turn->claimChange(); });
                edit(element.get());
            }
            QMetaObject::invokeMethod(QCoreApplication::instance(), [link, finish] {
                if (link.lock())
                    finish(true);
            });
        });
}

void AtspiAccessibility::Worker::startTracking()
{
    if (m_listener || !connect())
        return;
    m_listener = atspi_event_listener_new(&Worker::focusChanged, this, nullptr);
    GError* error = nullptr;
    if (!atspi_event_listener_register(m_listener, "object:state-changed:focused", &error) ||
        failed(error)) {
        DebugLog::write(QStringLiteral("focus events unavailable; the focused field is searched"));
        g_object_unref(m_listener);
        m_listener = nullptr;
        return;
    }
    // Focus given before the listener existed produced no event: find it once now, unless an
    // event (dispatched while libatspi waits for replies) names it first.
    if (!m_lastFocused) {
        AtspiHandle found = searchApplications();
        if (!m_lastFocused)
            m_lastFocused = std::move(found);
    }
}

void AtspiAccessibility::Worker::stopTracking()
{
    if (m_listener) {
        atspi_event_listener_deregister(m_listener, "object:state-changed:focused", nullptr);
        g_object_unref(m_listener);
        m_listener = nullptr;
    }
    m_lastFocused = nullptr;
}

void AtspiAccessibility::Worker::focusChanged(AtspiEvent* event, void* self)
{
    if (!event)
        return;
    // Only a gain of focus names the new field; the loss that precedes it is not needed.
    if (event->source && event->detail1 == 1)
        static_cast<Worker*>(self)->m_lastFocused = shareHandle(event->source);
    g_boxed_free(atspi_event_get_type(), event); // the callback owns the event
}

bool AtspiAccessibility::Worker::connect()
{
    if (m_connected || connectFailed)
        return m_connected;
    // libatspi connects once per process; 1 means another user in this process already did.
    const int status = atspi_init();
    m_connected = status == 0 || status == 1;
    connectFailed = !m_connected;
    if (!m_connected) {
        DebugLog::write(QStringLiteral("accessibility bus unreachable"));
        return false;
    }
    atspi_set_timeout(m_limits.callTimeoutMs, m_limits.callTimeoutMs);
    // Replies and focus events are dispatched by this thread's event loop, never the main one.
    static const bool onThisThread = [] {
        atspi_set_main_context(g_main_context_ref_thread_default());
        return true;
    }();
    (void)onThisThread;
    return true;
}

std::unique_ptr<FocusedTextElement>
AtspiAccessibility::Worker::focusedElement(std::function<bool()> mayChange)
{
    if (!connect())
        return nullptr;
    startTracking();
    // libatspi dispatches events while it waits for replies, so m_lastFocused may change
    // during any call below: work on a reference of our own and keep a newer one.
    AtspiHandle focused;
    for (int attempt = 0; attempt < 2 && !focused; ++attempt) {
        AtspiHandle tracked = shareHandle(m_lastFocused.get());
        // Our own windows answer on the main thread, which may be waiting for this one.
        if (tracked && !isOwn(tracked.get()) && isFocused(tracked.get()))
            focused = std::move(tracked);
        else if (m_lastFocused.get() == tracked.get())
            break;
    }
    if (!focused) {
        const AtspiAccessible* before = m_lastFocused.get();
        focused = searchApplications();
        if (!focused && m_lastFocused.get() != before) {
            AtspiHandle newer = shareHandle(m_lastFocused.get()); // named by an event meanwhile
            if (newer && !isOwn(newer.get()))
                focused = std::move(newer);
        }
    }
    // A focus event may name a focused container (Qt 5): the field is inside it, or elsewhere.
    if (focused && !hasText(focused.get())) {
        const AtspiAccessible* named = m_lastFocused.get();
        Search search;
        search.clock.start();
        AtspiHandle inner = findFocused(focused.get(), search, 0);
        if (inner && hasText(inner.get()))
            focused = std::move(inner);
        else if (AtspiHandle found = searchApplications(); found && hasText(found.get()))
            focused = std::move(found);
        // An event dispatched meanwhile named a newer focus: it wins, as above.
        if (m_lastFocused.get() != named && m_lastFocused && !isOwn(m_lastFocused.get()))
            focused = shareHandle(m_lastFocused.get());
    }
    m_lastFocused = shareHandle(focused.get());
    if (!focused)
        return nullptr;
    const Application* app = application(focused.get());
    if (!app)
        return nullptr;
    return std::make_unique<AtspiTextElement>(std::move(focused), app->offsets,
                                              std::move(mayChange));
}

const AtspiAccessibility::Worker::Application*
AtspiAccessibility::Worker::application(AtspiAccessible* accessible)
{
    const QString bus = busName(accessible);
    if (bus.isEmpty())
        return nullptr;
    auto it = m_applications.constFind(bus);
    if (it != m_applications.constEnd())
        return &*it;

    GError* error = nullptr;
    Application app;
    // Answered by the bus, not the application.
    app.pid = atspi_accessible_get_process_id(accessible, &error);
    if (failed(error))
        return nullptr;
    if (app.pid == QCoreApplication::applicationPid())
        return &*m_applications.insert(bus, app);
    // Asked of the application's root: Qt answers the Application interface there only, and
    // libatspi then returns no name and no error. Guessing the toolkit would measure offsets
    // in the wrong unit, and Qt pads an insertion whose length is too long with garbage.
    AtspiAccessible* root = atspi_accessible_get_application(accessible, &error);
    if (failed(error) || !root) {
        if (root)
            g_object_unref(root);
        return nullptr;
    }
    gchar* toolkit = atspi_accessible_get_toolkit_name(root, &error);
    g_object_unref(root);
    if (failed(error) || !toolkit) {
        g_free(toolkit);
        DebugLog::write(QStringLiteral("the focused application did not name its toolkit"));
        return nullptr;
    }
    app.offsets = ToolkitOffsets::forToolkit(QString::fromUtf8(toolkit));
    g_free(toolkit);
    return &*m_applications.insert(bus, app);
}

bool AtspiAccessibility::Worker::isOwn(AtspiAccessible* accessible)
{
    const Application* app = application(accessible);
    return !app || app->pid == QCoreApplication::applicationPid();
}

bool AtspiAccessibility::Worker::isFocused(AtspiAccessible* accessible)
{
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    const bool focused =
        hasState(states, ATSPI_STATE_FOCUSED) && !hasState(states, ATSPI_STATE_DEFUNCT);
    if (states)
        g_object_unref(states);
    return focused;
}

bool AtspiAccessibility::Worker::outOfTime(const Search& search) const
{
    return search.clock.elapsed() > m_limits.searchMs || search.nodes > m_limits.maxNodes;
}

AtspiHandle AtspiAccessibility::Worker::searchApplications()
{
    Search search;
    search.clock.start();
    AtspiHandle desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;

    // The focused field lives in the active window. Applications that never mark a window
    // active are searched whole, but only when no window anywhere is active.
    std::vector<AtspiHandle> active;
    std::vector<AtspiHandle> all;
    const qint64 ownPid = QCoreApplication::applicationPid();
    for (AtspiHandle& app : childrenOf(desktop.get())) {
        if (outOfTime(search))
            break;
        const Application* info = application(app.get());
        // Our own windows answer on the main thread, which may be waiting for this one.
        if (!info || info->pid == ownPid)
            continue;
        for (AtspiHandle& window : childrenOf(app.get())) {
            AtspiStateSet* states = atspi_accessible_get_state_set(window.get());
            const bool isActive = hasState(states, ATSPI_STATE_ACTIVE);
            if (states)
                g_object_unref(states);
            (isActive ? active : all).push_back(std::move(window));
        }
    }
    for (AtspiHandle& window : active.empty() ? all : active) {
        if (AtspiHandle found = findFocused(window.get(), search, 0))
            return found;
        if (outOfTime(search)) {
            DebugLog::write(QStringLiteral("focused field search ran out of time"));
            break;
        }
    }
    return nullptr;
}

AtspiHandle AtspiAccessibility::Worker::findFocused(AtspiAccessible* node, Search& search,
                                                    int depth)
{
    ++search.nodes;
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    const bool focused = hasState(states, ATSPI_STATE_FOCUSED);
    const bool defunct = hasState(states, ATSPI_STATE_DEFUNCT);
    // Lists and tables that manage their descendants can hold thousands of rows; a text
    // field is not among them.
    const bool manages = hasState(states, ATSPI_STATE_MANAGES_DESCENDANTS);
    if (states)
        g_object_unref(states);
    if (defunct)
        return nullptr;
    if (focused && (hasText(node) || manages || depth > 64))
        return shareHandle(node);
    if (manages || depth > 64)
        return nullptr;
    // Qt 5 marks many widgets focused besides the field (KWrite: the fillers and tab around
    // its editor, the status bar and its buttons): the field is the focused one with text.
    AtspiHandle withoutText;
    for (AtspiHandle& child : childrenOf(node)) {
        if (outOfTime(search))
            break;
        if (AtspiHandle found = findFocused(child.get(), search, depth + 1)) {
            if (hasText(found.get()))
                return found;
            if (!withoutText)
                withoutText = std::move(found);
        }
    }
    return focused ? shareHandle(node) : std::move(withoutText);
}
