// GNOME 43 as Debian ships it, headless (tests/integration/gnome-session): gnome-shell's own
// compositor and gnome-settings-daemon's custom shortcuts. Keys come as a person's would,
// through mutter's own remote-desktop session (apps/mutter-keyboard.py), never through
// Wendlo's paths. Not here (see docs/desktops.md): AT-SPI insertion, since headless
// gnome-shell reports no client window active or focused over AT-SPI, and the RemoteDesktop
// portal's consent dialog, not yet answered by keys in this session.
#include "platform/shortcuts/CompositorBindings.h"
#include "support/Wait.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

std::optional<QString> missing()
{
    const QString reason = qEnvironmentVariable("WENDLO_GNOME_MISSING");
    if (!reason.isEmpty())
        return reason;
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP") != QLatin1String("GNOME") ||
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("not inside tests/integration/gnome-session");
    return std::nullopt;
}

// Keys on mutter's own remote-desktop keyboard: "Escape", "+Super_L", "d", "-Super_L", ...
bool personTypes(const QStringList& keys)
{
    return QProcess::execute("/usr/bin/python3", QStringList{WENDLO_MUTTER_KEYBOARD} + keys) == 0;
}

bool run(const QString& program, const QStringList& args)
{
    return QProcess::execute(program, args) == 0;
}

// `text` as a GVariant string, the form gsettings reads a value in.
QString gvariantString(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class GnomeSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::optional<QString> why = missing())
            GTEST_SKIP() << why->toStdString();
    }
};

// The hot key on GNOME 43 (no GlobalShortcuts portal): the custom shortcut Wendlo tells the
// user to make, in gsettings as GNOME's Settings writes it, runs the toggle command on each
// press of the key, through gnome-settings-daemon and the shell's key grab.
TEST_F(GnomeSession, CustomShortcutRunsTheToggleCommandOnEachPress)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath("my wendlo");
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/ran\"\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const CompositorBinding binding =
        CompositorBindings::binding(Compositor::Other, QKeyCombination(Qt::MetaModifier, Qt::Key_D),
                                    CompositorBindings::command(program, QString()));
    const QString schema = "org.gnome.settings-daemon.plugins.media-keys";
    const QString path =
        "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
    const QString entry = schema + ".custom-keybinding:" + path;
    ASSERT_TRUE(run("gsettings", {"set", schema, "custom-keybindings", "['" + path + "']"}));
    ASSERT_TRUE(run("gsettings", {"set", entry, "name", "Wendlo"}));
    ASSERT_TRUE(run("gsettings", {"set", entry, "command", gvariantString(binding.toggleCommand)}));
    ASSERT_TRUE(run("gsettings", {"set", entry, "binding", "<Super>d"}));
    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    daemon.setStandardErrorFile(QProcess::nullDevice());
    daemon.start("/usr/libexec/gsd-media-keys");
    ASSERT_TRUE(daemon.waitForStarted(5000));
    const auto runs = [&] { return fileText(dir.filePath("ran")).count("--toggle-dictation\n"); };
    const auto pressSuperD = [] { return personTypes({"+Super_L", "d", "-Super_L"}); };
    // It grabs the custom keys through the shell some seconds after it starts, and says
    // nothing when: like a person, press until the first press works...
    for (int attempt = 0; attempt < 20 && runs() == 0; ++attempt) {
        ASSERT_TRUE(pressSuperD());
        waitUntil([&] { return runs() > 0; }, 2000);
    }
    ASSERT_EQ(runs(), 1) << fileText(dir.filePath("ran")).toStdString();
    // ...then every press runs the command once: it toggles.
    ASSERT_TRUE(pressSuperD());
    EXPECT_TRUE(waitUntil([&] { return runs() == 2; }, 5000))
        << fileText(dir.filePath("ran")).toStdString();
    spinFor(500);
    EXPECT_EQ(runs(), 2) << "a release runs nothing";
    daemon.terminate();
    daemon.waitForFinished(5000);
}

} // namespace
