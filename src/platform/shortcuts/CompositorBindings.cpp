/*
 * Builds what a user needs to bind a key's press and release to the start and stop commands in
 * sway or Hyprland: configuration lines to paste, and, when the compositor's IPC is reachable,
 * argument lists that add the same bindings to the running session. detect and hasIpc read only
 * environment variables, and command decides between a bare program name and an absolute path,
 * quoted for the shell. binding fills a CompositorBinding, taking the line text from swayLines or
 * hyprlandLines. For Hyprland, hyprlandRuntime turns each line into hyprctl arguments. Both
 * compositors take their modifier words from one table, so modifiers appear in the same order for
 * each.
 */
#include "platform/shortcuts/CompositorBindings.h"

#include "platform/KeySyms.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// One row per Qt modifier, with how sway and Hyprland each spell it in a binding.
struct ModifierWords
{
    Qt::KeyboardModifier modifier;
    const char* sway;
    const char* hyprland;
};
// The order the user reads them in elsewhere ("Ctrl + Alt + Shift + Super").
constexpr ModifierWords modifierWords[] = {{Qt::ControlModifier, "Ctrl", "CTRL"},
                                           {Qt::AltModifier, "Mod1", "ALT"},
                                           {Qt::ShiftModifier, "Shift", "SHIFT"},
                                           {Qt::MetaModifier, "Mod4", "SUPER"}};

// A word made only of characters the shell treats literally is returned as it is. Anything else is
// put in single quotes, with each quote inside it written as '\'' (close, escaped quote, reopen).
// For example, /my build/wendlo becomes '/my build/wendlo'.
QString shellQuoted(const QString& word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The trigger is the modifiers in table order, then the keysym, joined by '+', as in
// Ctrl+Shift+<keysym>. The press line has --no-repeat so that holding the key does not run start
// again, and the release line runs stop.
QStringList swayLines(QKeyCombination key, const QString& keysym, const CompositorBinding& b)
{
    QStringList chord;
    for (const ModifierWords& words : modifierWords) {
        if (key.keyboardModifiers() & words.modifier)
            chord << QString::fromLatin1(words.sway);
    }
    chord << keysym;
    const QString trigger = chord.join(QLatin1Char('+'));
    // sway takes quotes off the words it hands to exec's shell: a command quoted for the shell
    // ('/my build/wendlo') keeps its quotes only inside quotes of sway's own.
    const auto forSway = [](const QString& command) {
        // A single quote can only be there because shellQuoted quoted the command, so only such
        // commands get the extra double quotes.
        return command.contains(QLatin1Char('\'')) ? QLatin1Char('"') + command + QLatin1Char('"')
                                                   : command;
    };
    return {QStringLiteral("bindsym --no-repeat %1 exec %2").arg(trigger, forSway(b.startCommand)),
            QStringLiteral("bindsym --release %1 exec %2").arg(trigger, forSway(b.stopCommand))};
}

// "bind = MODS, KEY, exec, CMD" as `hyprctl keyword bind "MODS, KEY, exec, CMD"`.
QList<QStringList> hyprlandRuntime(const QStringList& lines)
{
    QList<QStringList> commands;
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        commands.append({QStringLiteral("hyprctl"), QStringLiteral("keyword"),
                         line.left(equals).trimmed(), line.mid(equals + 1).trimmed()});
    }
    return commands;
}

// Modifiers are joined by spaces, not '+'. bind fires on press and bindr on release, so the two
// lines mirror sway's press and release pair.
QStringList hyprlandLines(QKeyCombination key, const QString& keysym, const CompositorBinding& b)
{
    QStringList modifiers;
    for (const ModifierWords& words : modifierWords) {
        if (key.keyboardModifiers() & words.modifier)
            modifiers << QString::fromLatin1(words.hyprland);
    }
    // Its own examples write letters as capitals; it reads key names in either case.
    const QString name = keysym.size() == 1 ? keysym.toUpper() : keysym;
    const QString mods = modifiers.join(QLatin1Char(' '));
    return {QStringLiteral("bind = %1, %2, exec, %3").arg(mods, name, b.startCommand),
            QStringLiteral("bindr = %1, %2, exec, %3").arg(mods, name, b.stopCommand)};
}

// XDG_CURRENT_DESKTOP may list several desktops separated by colons. Any one of them matching, in
// any case, is enough.
bool desktopNamed(const QProcessEnvironment& environment, const QString& name)
{
    const QStringList desktops =
        environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'));
    return desktops.contains(name, Qt::CaseInsensitive);
}

} // namespace

namespace CompositorBindings {

// Sway is checked first, so a session that shows signs of both is taken as sway. A socket variable
// alone is enough, whatever XDG_CURRENT_DESKTOP says.
Compositor detect(const QProcessEnvironment& environment)
{
    if (environment.contains(QStringLiteral("SWAYSOCK")) ||
        desktopNamed(environment, QStringLiteral("sway")))
        return Compositor::Sway;
    if (environment.contains(QStringLiteral("HYPRLAND_INSTANCE_SIGNATURE")) ||
        desktopNamed(environment, QStringLiteral("Hyprland")))
        return Compositor::Hyprland;
    return Compositor::Other;
}

// Unlike detect, this needs the variable to be set and non-empty, since the IPC tools need its
// value.
bool hasIpc(Compositor compositor, const QProcessEnvironment& environment)
{
    switch (compositor) {
    case Compositor::Sway:
        return !environment.value(QStringLiteral("SWAYSOCK")).isEmpty();
    case Compositor::Hyprland:
        return !environment.value(QStringLiteral("HYPRLAND_INSTANCE_SIGNATURE")).isEmpty();
    case Compositor::Other:
        return false;
    }
    return false;
}

// Only the file name of `executable` is searched for in the PATH directories, with empty entries
// skipped. The bare name is used only when the file found there resolves, links followed, to the
// same file as `executable`; otherwise the absolute, cleaned path is used.
QString command(const QString& executable, const QString& path)
{
    const QString name = QFileInfo(executable).fileName();
    const QString onPath =
        QStandardPaths::findExecutable(name, path.split(QLatin1Char(':'), Qt::SkipEmptyParts));
    if (!name.isEmpty() && !onPath.isEmpty() &&
        QFileInfo(onPath).canonicalFilePath() == QFileInfo(executable).canonicalFilePath())
        return shellQuoted(name);
    return shellQuoted(QDir::cleanPath(QFileInfo(executable).absoluteFilePath()));
}

// The three commands are filled for every compositor. Without a keysym name the lines stay empty,
// and so do the runtime commands built from them, which applyCompositorBinding takes as nothing to
// run.
CompositorBinding binding(Compositor compositor, QKeyCombination key, const QString& command,
                          bool ipc)
{
    CompositorBinding b;
    b.startCommand = command + QStringLiteral(" --start-dictation");
    b.stopCommand = command + QStringLiteral(" --stop-dictation");
    b.toggleCommand = command + QStringLiteral(" --toggle-dictation");
    const std::optional<QString> keysym = KeySyms::name(key);
    switch (compositor) {
    case Compositor::Sway:
        b.compositor = QStringLiteral("sway");
        b.configFile = QStringLiteral("~/.config/sway/config");
        b.reload = QStringLiteral("swaymsg reload");
        if (keysym)
            b.lines = swayLines(key, *keysym, b);
        // swaymsg takes a configuration line as the command it runs.
        for (const QString& line : b.lines) {
            // Each line goes after "--" so that swaymsg does not read the line's own leading
            // options, such as --no-repeat, as options of its own.
            if (ipc)
                b.runtimeCommands.append({QStringLiteral("swaymsg"), QStringLiteral("--"), line});
        }
        break;
    case Compositor::Hyprland:
        b.compositor = QStringLiteral("Hyprland");
        b.configFile = QStringLiteral("~/.config/hypr/hyprland.conf");
        if (keysym)
            b.lines = hyprlandLines(key, *keysym, b);
        if (ipc)
            b.runtimeCommands = hyprlandRuntime(b.lines);
        break;
    case Compositor::Other:
        break;
    }
    return b;
}

} // namespace CompositorBindings
