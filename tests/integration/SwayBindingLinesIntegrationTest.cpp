// The binding lines Wendlo shows for sway are lines the real sway accepts, for every kind of
// key the hot key may be (sway refuses a key name it does not know), and added at run time
// they work until sway reloads.
#include "integration/SwaySession.h"
#include "platform/shortcuts/CompositorBindingHotKey.h"
#include "platform/shortcuts/CompositorBindings.h"
#include "support/Wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class SwayBindingLines : public ::testing::TestWithParam<QKeyCombination>
{
};

TEST_P(SwayBindingLines, AreAcceptedBySway)
{
    if (const std::optional<QString> missing = SwaySession::missing())
        GTEST_SKIP() << missing->toStdString();
    const QStringList lines =
        CompositorBindings::binding(Compositor::Sway, GetParam(), "wendlo").lines;
    ASSERT_EQ(lines.size(), 2);
    for (const QString& line : lines)
        EXPECT_TRUE(SwaySession::command(line)) << line.toStdString();
}

constexpr Qt::KeyboardModifiers all =
    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;

INSTANTIATE_TEST_SUITE_P(
    Keys, SwayBindingLines,
    ::testing::Values(QKeyCombination(Qt::MetaModifier, Qt::Key_D),
                      QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Space),
                      QKeyCombination(all | Qt::KeypadModifier, Qt::Key_Enter),
                      QKeyCombination(Qt::KeypadModifier, Qt::Key_5), QKeyCombination(Qt::Key_F9),
                      QKeyCombination(Qt::Key_Pause), QKeyCombination(Qt::Key_MediaPlay),
                      QKeyCombination(Qt::ControlModifier, Qt::Key_PageUp),
                      QKeyCombination(Qt::MetaModifier, Qt::Key_Comma),
                      QKeyCombination(Qt::AltModifier, Qt::Key_QuoteLeft),
                      QKeyCombination(Qt::MetaModifier, Qt::Key_Eacute)));

// Added at run time through swaymsg, the bindings run the press and release commands for the
// key held, until sway reloads its configuration, as the user is told.
class SwayRuntimeBinding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::optional<QString> missing = SwaySession::missing())
            GTEST_SKIP() << missing->toStdString();
        ASSERT_TRUE(dir.isValid());
        // Stands in for wendlo: logs the command it was given.
        command = dir.filePath("fake wendlo");
        QFile script(command);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/ran\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // What the run reported: nothing, or why it failed.
    std::optional<QString> apply(CompositorBindingHotKey& hotKey, QKeyCombination key)
    {
        std::optional<std::optional<QString>> result;
        if (!hotKey.applyCompositorBinding(
                key, [&](std::optional<QString> failure) { result = std::move(failure); }))
            return QStringLiteral("nothing to run");
        EXPECT_FALSE(result) << "reported inside the call";
        if (!waitUntil([&] { return result.has_value(); }, 10000))
            return QStringLiteral("never reported");
        return *result;
    }

    QString ran() const
    {
        QFile file(dir.filePath("ran"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Holds Super+F9 for a moment on the session's keyboard, as a person would.
    static void holdSuperF9()
    {
        QProcess::execute("wtype",
                          {"-M", "logo", "-P", "F9", "-s", "300", "-p", "F9", "-m", "logo"});
    }

    QTemporaryDir dir;
    QString command;
};

TEST_F(SwayRuntimeBinding, PressAndReleaseRunTheCommandsUntilSwayReloads)
{
    const QKeyCombination superF9(Qt::MetaModifier, Qt::Key_F9);
    CompositorBindingHotKey hotKey(Compositor::Sway,
                                   CompositorBindings::command(command, QString()), true);

    EXPECT_EQ(apply(hotKey, superF9), std::nullopt);
    holdSuperF9();
    EXPECT_TRUE(waitUntil([&] { return ran() == "--start-dictation\n--stop-dictation\n"; }, 5000))
        << ran().toStdString();

    // Added twice (a second click) they still run once per press.
    EXPECT_EQ(apply(hotKey, superF9), std::nullopt);
    QFile::remove(dir.filePath("ran"));
    holdSuperF9();
    EXPECT_TRUE(waitUntil([&] { return ran() == "--start-dictation\n--stop-dictation\n"; }, 5000))
        << ran().toStdString();

    ASSERT_TRUE(SwaySession::command("reload"));
    QFile::remove(dir.filePath("ran"));
    spinFor(500);
    holdSuperF9();
    spinFor(1000);
    EXPECT_EQ(ran(), "") << "the bindings outlived the reload";
}

TEST_F(SwayRuntimeBinding, UnreachableSwaySaysWhy)
{
    const QByteArray socket = qgetenv("SWAYSOCK");
    qputenv("SWAYSOCK", dir.filePath("no-such-socket").toUtf8());
    CompositorBindingHotKey hotKey(Compositor::Sway, "wendlo", true);
    const std::optional<QString> failure =
        apply(hotKey, QKeyCombination(Qt::MetaModifier, Qt::Key_D));
    qputenv("SWAYSOCK", socket);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->startsWith("swaymsg: ")) << failure->toStdString();
}

TEST_F(SwayRuntimeBinding, NothingToRunWithoutTheIpc)
{
    CompositorBindingHotKey hotKey(Compositor::Sway, "wendlo", false);
    EXPECT_FALSE(hotKey.applyCompositorBinding(QKeyCombination(Qt::MetaModifier, Qt::Key_D),
                                               [](std::optional<QString>) { FAIL(); }));
}

} // namespace
