// The real app in a private desktop with a stand-in whisper-cli that records the arguments of
// each run and answers with words of its own: ten dictations from the command line, then
// nothing they said may be found on disk (the debug log aside), and the user's words and the
// translation reached the recogniser as whole arguments.
#include "support/DebugLogLines.h"
#include "support/SpokenAudio.h"
#include "support/Wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kWendlo = QStringLiteral(WENDLO_EXECUTABLE);
// What the stand-in says, with the run's number: distinctive enough to search the disk for.
const QByteArray kSaid = "quokka marmalade";
const QString kWords =
    QStringLiteral("-Dr. \u201cZo\u00eb\u201d O'Brien \"Kubernetes\" $HOME `id` \\n;*");

class App
{
public:
    App()
    {
        const QString whisper = m_prefix.filePath("share/wendlo/Whisper");
        QDir().mkpath(m_prefix.filePath("bin"));
        QDir().mkpath(whisper);
        QDir().mkpath(runs());
        m_ok = QFile::copy(kWendlo, m_prefix.filePath("bin/wendlo")) &&
               QFile::copy(QFileInfo(kWendlo).dir().filePath("wendlo-app"),
                           m_prefix.filePath("bin/wendlo-app"));
        QFile program(whisper + "/whisper-cli");
        m_ok = m_ok && program.open(QIODevice::WriteOnly);
        program.write("#!/bin/sh\n"
                      "n=$(ls '" +
                      runs().toUtf8() +
                      "' | wc -l)\n"
                      "printf '%s\\0' \"$@\" > '" +
                      runs().toUtf8() +
                      "'/run$n\n"
                      "echo ' " +
                      kSaid + " '\"$n\"\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const char* model : {"ggml-large-v3-turbo.bin", "ggml-large-v3.bin"}) {
            QFile file(whisper + "/" + model);
            m_ok = m_ok && file.open(QIODevice::WriteOnly) && file.write("stand-in") > 0;
        }
        for (const char* folder : {"config", "runtime", "data", "cache", "home"}) {
            QDir().mkpath(m_home.filePath(folder));
            QFile::setPermissions(m_home.filePath(folder),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QSettings settings(m_home.filePath("config/Wendlo/Wendlo.conf"), QSettings::IniFormat);
        settings.setValue("Wendlo.OnboardingVersion", 1);
        settings.setValue("Wendlo.Vocabulary", kWords);
        settings.setValue("Wendlo.TranslateToEnglish", true);
        settings.setValue("Wendlo.Model", "large-v3");
    }
    ~App()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool ok() const { return m_ok; }
    QString home() const { return m_home.path(); }
    QString runs() const { return m_prefix.filePath("runs"); }
    QString log() const { return m_home.filePath("wendlo.log"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : env.keys()) {
            if (name.startsWith("QUOR_") || name.startsWith("WENDLO_"))
                env.remove(name);
        }
        env.remove("QT_QPA_PLATFORM");
        env.insert("HOME", m_home.filePath("home"));
        env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", m_home.filePath("runtime"));
        env.insert("XDG_DATA_HOME", m_home.filePath("data"));
        env.insert("XDG_CACHE_HOME", m_home.filePath("cache"));
        env.insert("QUOR_DEBUG_LOG", log());
        env.insert("WENDLO_UPDATE_FEED_URL", "http://127.0.0.1:9/latest.json");
        return env;
    }

    bool start()
    {
        m_process.setProcessEnvironment(environment());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(m_prefix.filePath("bin/wendlo"), {});
        return m_process.waitForStarted(5000) && waitForCount("launch complete", 1, 15000);
    }

    bool command(const QString& argument) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(m_prefix.filePath("bin/wendlo"), {argument});
        return process.waitForFinished(15000) && process.exitCode() == 0;
    }

    int count(const QString& prefix) const
    {
        int n = 0;
        for (const QString& line : debugLogMessages(log()))
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    bool waitForCount(const QString& prefix, int n, int ms = 10000) const
    {
        return waitUntil([&] { return count(prefix) >= n; }, ms);
    }
    QString lastState() const
    {
        QString state;
        for (const QString& line : debugLogMessages(log())) {
            if (line.startsWith("state="))
                state = line;
        }
        return state;
    }
    QString diagnostics()
    {
        return debugLogMessages(log()).join('\n') + "\n" + m_process.readAll();
    }

private:
    QTemporaryDir m_prefix;
    QTemporaryDir m_home;
    QProcess m_process;
    bool m_ok = false;
};

QStringList argumentsOf(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QStringList list = QString::fromUtf8(in.readAll()).split(QChar(0));
    list.removeLast();
    return list;
}

TEST(DictationOptions, TenDictationsLeaveNothingSaidOnDiskAndTheWordsArriveWhole)
{
    App app;
    ASSERT_TRUE(app.ok());
    ASSERT_TRUE(app.start()) << app.diagnostics().toStdString();

    for (int i = 1; i <= 10; ++i) {
        ASSERT_TRUE(app.command("--start-dictation"));
        ASSERT_TRUE(app.waitForCount("recording started", i)) << app.diagnostics().toStdString();
        // Something to hear, with quiet after it: a silent hold never reaches the recogniser,
        // and the quiet is the floor that speech is measured against.
        SpokenAudio::Playback sound;
        ASSERT_TRUE(sound.start(SpokenAudio::hiss(0.4, -20, unsigned(i))));
        spinFor(1000);
        ASSERT_TRUE(app.command("--stop-dictation"));
        // Ended: inserted, or an error after the transcript (nothing has the focus here).
        ASSERT_TRUE(waitUntil(
            [&] {
                return QDir(app.runs()).entryList(QDir::Files).size() == i &&
                       (app.lastState() == "state=Idle" ||
                        app.lastState().startsWith("state=Error"));
            },
            15000))
            << "dictation " << i << ", runs "
            << QDir(app.runs()).entryList(QDir::Files).join(' ').toStdString() << ", "
            << app.lastState().toStdString() << "\n"
            << app.diagnostics().toStdString();
    }

    // Every run got the words as one argument after --prompt, and the translation.
    const QStringList runs = QDir(app.runs()).entryList(QDir::Files);
    ASSERT_EQ(runs.size(), 10);
    for (const QString& run : runs) {
        const QStringList arguments = argumentsOf(QDir(app.runs()).filePath(run));
        const qsizetype prompt = arguments.indexOf("--prompt");
        ASSERT_GE(prompt, 0) << arguments.join(' ').toStdString();
        ASSERT_LT(prompt + 1, arguments.size());
        EXPECT_EQ(arguments[prompt + 1], kWords);
        EXPECT_TRUE(arguments.contains("--translate"));
    }

    // Nothing said is on disk: the settings, the private runtime folder, the data and cache
    // folders and the home folder, in UTF-8 and UTF-16. The debug log, asked for here, is the
    // one exception.
    int scanned = 0;
    for (const char* folder : {"config", "runtime", "data", "cache", "home"}) {
        QDirIterator files(QDir(app.home()).filePath(folder), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll().toLower();
            ++scanned;
            EXPECT_FALSE(bytes.contains(kSaid)) << path.toStdString();
            EXPECT_FALSE(bytes.contains(QByteArray(
                reinterpret_cast<const char*>(QString::fromUtf8(kSaid).utf16()), kSaid.size() * 2)))
                << path.toStdString();
        }
    }
    EXPECT_GE(scanned, 1); // the settings file at least
}

} // namespace
