/*
 * Tests for DebugLog, mostly by running the DEBUG_LOG_WRITER helper as a child process with a
 * controlled environment and then reading back its files and standard error. Each message becomes
 * a line of "[Quor] " plus the message and a newline. QUOR_DEBUG_LOG picks the debug log, which is
 * written in full. Without it, the default log under XDG_RUNTIME_DIR/QuorDictation is private, not
 * followed through links, capped and rotated, cuts huge lines and hides text passed with --words.
 * The last test instead calls DebugLog::write in-process from two threads.
 */
#include "common/DebugLog.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Only standard error is captured; files are read separately with read().
struct WriterRun
{
    QByteArray standardError;
};

class DebugLogTest : public ::testing::Test
{
protected:
    // Runs the writer with exactly `env` (plus a private runtime folder) and `messages`.
    WriterRun run(const QStringList& messages, const QStringList& env = {})
    {
        QProcess process;
        // The environment starts empty instead of inheriting, so only XDG_RUNTIME_DIR and the
        // given entries reach the writer.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        for (const QString& entry : env)
            environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        process.setProcessEnvironment(environment);
        // DEBUG_LOG_WRITER is a path fixed at build time; the messages are passed as its
        // command-line arguments.
        process.start(QStringLiteral(DEBUG_LOG_WRITER), messages);
        // EXPECT rather than ASSERT, so a hung or failing writer is reported while its standard
        // error is still returned.
        EXPECT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 0);
        return {process.readAllStandardError()};
    }
    QByteArray read(const QString& path) const
    {
        QFile file(path);
        // A missing or unreadable file reads as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString logIn(const QString& name) const { return dir.filePath(name); }

    // One temporary folder per test, used as the child's XDG_RUNTIME_DIR and removed with the
    // fixture.
    QTemporaryDir dir;
};

// "[Quor] " is seven bytes; with 'x' and the newline the line is nine.
TEST_F(DebugLogTest, OneLetterIsNineBytesInFileAndOnStandardError)
{
    const QString log = logIn(QStringLiteral("log.txt"));
    const WriterRun r = run({"x"}, {"QUOR_DEBUG_LOG=" + log, "QUOR_LOG_STDERR=1"});
    EXPECT_EQ(read(log), QByteArray("[Quor] x\n"));
    EXPECT_EQ(r.standardError, QByteArray("[Quor] x\n"));
}

TEST_F(DebugLogTest, StandardErrorSwitches)
{
    // Only the exact value "1" turns the copy on; "true", "0", an empty value and " 1" do not.
    const std::pair<QStringList, bool> cases[] = {
        {{}, false},
        {{"QUOR_LOG_STDERR=1"}, true},
        {{"QUOR_LOG_STDERR=true"}, false},
        {{"QUOR_LOG_STDERR=0"}, false},
        {{"QUOR_LOG_STDERR="}, false},
        {{"QUOR_LOG_STDERR= 1"}, false},
        // The self-test's entry point asks for the copy; the log itself does not look.
        {{"QUOR_SELFTEST_PHRASE=hello there"}, false},
    };
    for (const auto& [env, enabled] : cases) {
        SCOPED_TRACE(env.join(' ').toStdString());
        const WriterRun r =
            run({"line"}, env + QStringList{"QUOR_DEBUG_LOG=" + logIn("switch.log")});
        EXPECT_EQ(r.standardError, enabled ? QByteArray("[Quor] line\n") : QByteArray());
    }
}

TEST_F(DebugLogTest, AskedForStandardErrorItCopiesWhateverTheEnvironmentSays)
{
    const QString log = logIn(QStringLiteral("asked.log"));
    // The --stderr argument asks for the copy itself, so QUOR_LOG_STDERR=0 does not suppress it.
    const WriterRun r =
        run({"--stderr", "one", "two"}, {"QUOR_DEBUG_LOG=" + log, "QUOR_LOG_STDERR=0"});
    EXPECT_EQ(r.standardError, QByteArray("[Quor] one\n[Quor] two\n"));
    EXPECT_EQ(read(log), QByteArray("[Quor] one\n[Quor] two\n"));
}

TEST_F(DebugLogTest, DefaultFileIsPrivateInThePrivateFolder)
{
    // With no QUOR_DEBUG_LOG the writer falls back to the default path under XDG_RUNTIME_DIR.
    run({"a"});
    const QString log = logIn(QStringLiteral("QuorDictation/QuorDictation.log"));
    EXPECT_EQ(read(log), QByteArray("[Quor] a\n"));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &info), 0);
    // Only permission bits are compared: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DebugLogTest, DefaultFileThatIsASymlinkIsNotFollowed)
{
    const QString target = logIn(QStringLiteral("elsewhere.txt"));
    ASSERT_TRUE(QDir().mkpath(logIn(QStringLiteral("QuorDictation"))));
    // The link points at a file that does not exist, so following it would create the target.
    ASSERT_TRUE(QFile::link(target, logIn(QStringLiteral("QuorDictation/QuorDictation.log"))));
    run({"secret"});
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(DebugLogTest, CreatesParentsAndAppendsAcrossProcesses)
{
    const QString log = logIn(QStringLiteral("a/b/c/dictation.log"));
    // "two\nlines" is written as given, with no prefix on its second line; the second run appends
    // rather than truncates.
    run({"first", "two\nlines"}, {"QUOR_DEBUG_LOG=" + log});
    run({"second"}, {"QUOR_DEBUG_LOG=" + log});
    EXPECT_EQ(read(log), QByteArray("[Quor] first\n[Quor] two\nlines\n[Quor] second\n"));
}

TEST_F(DebugLogTest, UnwritableLocationIsSilent)
{
    // A regular file named "file" sits where a folder is needed, so creating the parents fails.
    const QString log = logIn(QStringLiteral("file/inside-a-file.log"));
    QFile blocker(logIn(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const WriterRun r = run({"lost"}, {"QUOR_DEBUG_LOG=" + log, "QUOR_LOG_STDERR=1"});
    EXPECT_EQ(r.standardError, QByteArray("[Quor] lost\n")) << "standard error comes first";
    EXPECT_FALSE(QFile::exists(log));
}

// The default log is written unasked, so it stays small; the debug log is written as asked.
TEST_F(DebugLogTest, TheDefaultLogIsCappedAndRotatedOnceTheDebugLogIsNot)
{
    // 3,000 lines of about 1 kB: three times the cap.
    run({"--lines", "3000", "1000"});
    const QString log = logIn(QStringLiteral("QuorDictation/QuorDictation.log"));
    const QByteArray current = read(log);
    const QByteArray previous = read(log + ".1");
    // Both files stay within 1 MiB; the previous one holding over 1,000,000 bytes shows rotation
    // waited until the file was nearly full.
    EXPECT_LE(current.size(), 1024 * 1024);
    EXPECT_LE(previous.size(), 1024 * 1024);
    EXPECT_GT(previous.size(), 1000 * 1000) << "rotated when full, not before";
    // No ".2" file: only one rotated file is kept.
    EXPECT_FALSE(QFile::exists(log + ".2"));
    // Each generated line is "[Quor] ", an eight-digit zero-padded index and 'x' padding: 7 + 8 +
    // 992 + 1 = 1008 bytes, ending at index 2999.
    EXPECT_TRUE(current.endsWith("[Quor] 00002999" + QByteArray(992, 'x') + "\n"));
    // Nothing lost at the seam: the rotated file ends right before the current one begins.
    const int firstCurrent = current.mid(7, 8).toInt();
    const qsizetype lastStart = previous.lastIndexOf("[Quor] ");
    EXPECT_EQ(previous.mid(lastStart + 7, 8).toInt(), firstCurrent - 1);

    const QString debug = logIn(QStringLiteral("debug.log"));
    run({"--lines", "3000", "1000"}, {"QUOR_DEBUG_LOG=" + debug});
    // 3000 lines × 1008 bytes = 3,024,000 bytes, all in one file and never rotated.
    EXPECT_EQ(read(debug).size(), 3000 * 1008);
    EXPECT_FALSE(QFile::exists(debug + ".1"));
}

TEST_F(DebugLogTest, AHugeLineIsCutInTheDefaultLogOnly)
{
    // 'é' is two bytes in UTF-8, so 50,000 of them make 100,000 bytes.
    const QString huge = QString(50000, u'é'); // 100 kB of UTF-8
    run({huge});
    const QByteArray cut = read(logIn(QStringLiteral("QuorDictation/QuorDictation.log")));
    EXPECT_LT(cut.size(), 20 * 1024);
    EXPECT_TRUE(cut.startsWith("[Quor] \xc3\xa9\xc3\xa9"));
    EXPECT_TRUE(cut.endsWith(" bytes cut)\n")) << cut.right(40).toStdString();
    // A round trip through QString leaves the bytes unchanged only if the cut did not split a
    // two-byte character.
    EXPECT_EQ(QString::fromUtf8(cut).toUtf8(), cut) << "no character split";

    const QString debug = logIn(QStringLiteral("debug.log"));
    run({huge}, {"QUOR_DEBUG_LOG=" + debug});
    EXPECT_EQ(read(debug), "[Quor] " + huge.toUtf8() + "\n");
}

TEST_F(DebugLogTest, WhatTheUserSaidReachesOnlyTheDebugLog)
{
    // --words takes a label and then the text; the default log and standard error show only the
    // label and a count: "my bank pin is 4711" is 19 characters.
    const WriterRun plain =
        run({"--words", "raw transcript", "my bank pin is 4711"}, {"QUOR_LOG_STDERR=1"});
    const QByteArray log = read(logIn(QStringLiteral("QuorDictation/QuorDictation.log")));
    for (const QByteArray& kept : {log, plain.standardError}) {
        EXPECT_FALSE(kept.contains("4711")) << kept.toStdString();
        EXPECT_TRUE(kept.contains("raw transcript: 19 characters")) << kept.toStdString();
    }

    const QString debug = logIn(QStringLiteral("debug.log"));
    run({"--words", "raw transcript", "my bank pin is 4711"}, {"QUOR_DEBUG_LOG=" + debug});
    // The debug log keeps the label, '=' and the text in full.
    EXPECT_EQ(read(debug), "[Quor] raw transcript=my bank pin is 4711\n");
}

TEST(DebugLogThreads, LinesFromTwoThreadsStayWhole)
{
    // Runs in the test process, relying on QUOR_DEBUG_LOG being set for it; the file is removed
    // first so only this test's lines are counted.
    const QString log = qEnvironmentVariable("QUOR_DEBUG_LOG");
    QFile::remove(log);
    const auto writeMany = [](char letter) {
        const QString message(300, QLatin1Char(letter));
        for (int i = 0; i < 500; ++i)
            DebugLog::write(message);
    };
    std::thread a(writeMany, 'a');
    std::thread b(writeMany, 'b');
    a.join();
    b.join();

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // 2 threads × 500 writes = 1000 lines; the trailing newline leaves an empty 1001st piece.
    ASSERT_EQ(lines.size(), 1001); // the last piece is empty
    for (qsizetype i = 0; i < 1000; ++i) {
        const QByteArray& line = lines.at(i);
        // 7 + 300 = 307 bytes; any interleaving inside a line would change its length or mix the
        // letters.
        ASSERT_EQ(line.size(), 307) << i;
        ASSERT_TRUE(line == "[Quor] " + QByteArray(300, 'a') ||
                    line == "[Quor] " + QByteArray(300, 'b'))
            << i;
    }
}

} // namespace
