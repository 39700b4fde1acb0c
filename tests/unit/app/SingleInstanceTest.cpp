/*
 * Tests for SingleInstance, which settles which of several launches sharing one folder becomes the
 * running instance. The first to start emits becamePrimary and listens. Later launches hand their
 * command over and emit reachedRunningInstance. A send with nothing running emits notRunning, and
 * a lock holder that never answers yields runningInstanceUnresponsive. Each test uses its own
 * QTemporaryDir so instances only meet those built on the same path, and outcomes are awaited with
 * QSignalSpy::wait or waitUntil while the event loop runs.
 */
#include "app/SingleInstance.h"

#include "support/Wait.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

TEST(SingleInstanceTest, LaterLaunchHandsItsCommandToTheFirst)
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    QList<InstanceCommand> received;
    // Only commands handed over by later launches are collected; the first instance's own Reopen
    // from start is not expected in the final list.
    first.onCommand = [&](InstanceCommand command) { received << command; };
    QSignalSpy firstPrimary(&first, &SingleInstance::becamePrimary);
    first.start(InstanceCommand::Reopen);
    ASSERT_TRUE(firstPrimary.wait(2000));
    // The first argument of the first becamePrimary emission is expected to be an empty string.
    EXPECT_EQ(firstPrimary.first().first().toString(), QString());
    EXPECT_TRUE(first.isListening());

    // Each later instance lives for one iteration only, so every command goes over a fresh
    // connection and they must arrive at the first instance in this order.
    for (const InstanceCommand command :
         {InstanceCommand::Reopen, InstanceCommand::StartDictation, InstanceCommand::Quit}) {
        SingleInstance later(dir.path());
        QSignalSpy reached(&later, &SingleInstance::reachedRunningInstance);
        QSignalSpy laterPrimary(&later, &SingleInstance::becamePrimary);
        later.start(command);
        // Streaming the command's name into the assertion labels which iteration failed.
        ASSERT_TRUE(reached.wait(2000)) << instanceCommandName(command).toStdString();
        EXPECT_TRUE(laterPrimary.isEmpty());
        EXPECT_FALSE(later.isPrimary());
    }
    EXPECT_EQ(received,
              (QList<InstanceCommand>{InstanceCommand::Reopen, InstanceCommand::StartDictation,
                                      InstanceCommand::Quit}));
}

TEST(SingleInstanceTest, SocketLeftByACrashedInstanceIsTakenOver)
{
    QTemporaryDir dir;
    {
        // A plain regular file is left where the socket would be, with no server behind it; start
        // must still end up primary and listening there.
        QFile stale(dir.filePath("wendlo.socket"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(dir.path());
    QSignalSpy primary(&instance, &SingleInstance::becamePrimary);
    instance.start(InstanceCommand::Reopen);
    ASSERT_TRUE(primary.wait(2000));
    EXPECT_EQ(primary.first().first().toString(), QString());
    EXPECT_TRUE(instance.isListening());
}

// Both decide in the same turn of the event loop, before either listens: the lock decides.
TEST(SingleInstanceTest, TwoLaunchesAtTheSameMomentMakeOneInstance)
{
    // Twenty rounds, each with a fresh folder, give a race between the two starts many chances to
    // show.
    for (int round = 0; round < 20; ++round) {
        QTemporaryDir dir;
        SingleInstance a(dir.path());
        SingleInstance b(dir.path());
        QSignalSpy aPrimary(&a, &SingleInstance::becamePrimary);
        QSignalSpy bPrimary(&b, &SingleInstance::becamePrimary);
        QSignalSpy aReached(&a, &SingleInstance::reachedRunningInstance);
        QSignalSpy bReached(&b, &SingleInstance::reachedRunningInstance);
        a.start(InstanceCommand::Reopen);
        b.start(InstanceCommand::Reopen);
        // Exactly two outcome signals are awaited in total, one per instance; the checks below
        // then require one primary and one reached.
        ASSERT_TRUE(waitUntil(
            [&] {
                return aPrimary.size() + bPrimary.size() + aReached.size() + bReached.size() == 2;
            },
            3000));
        EXPECT_EQ(aPrimary.size() + bPrimary.size(), 1) << "round " << round;
        EXPECT_EQ(aReached.size() + bReached.size(), 1) << "round " << round;
        EXPECT_NE(a.isPrimary(), b.isPrimary());
    }
}

// A lock that is a link (left by anyone) must not let two launches both become the instance.
TEST(SingleInstanceTest, ALockThatIsALinkStillMakesOneInstance)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    // The lock's path is made a symlink into another temporary folder, pointing at a file that
    // does not exist.
    ASSERT_TRUE(QFile::link(elsewhere.filePath("target"), dir.filePath("wendlo.lock")));
    SingleInstance a(dir.path());
    SingleInstance b(dir.path());
    QSignalSpy aPrimary(&a, &SingleInstance::becamePrimary);
    QSignalSpy bPrimary(&b, &SingleInstance::becamePrimary);
    QSignalSpy aReached(&a, &SingleInstance::reachedRunningInstance);
    QSignalSpy bReached(&b, &SingleInstance::reachedRunningInstance);
    a.start(InstanceCommand::Reopen);
    b.start(InstanceCommand::Reopen);
    ASSERT_TRUE(waitUntil(
        [&] { return aPrimary.size() + bPrimary.size() + aReached.size() + bReached.size() == 2; },
        3000));

    EXPECT_EQ(aPrimary.size() + bPrimary.size(), 1);
    // Afterwards the lock is no longer a link and its target was never created, so nothing was
    // written through the link.
    EXPECT_FALSE(QFileInfo(dir.filePath("wendlo.lock")).isSymLink());
    EXPECT_FALSE(QFile::exists(elsewhere.filePath("target")));
}

TEST(SingleInstanceTest, CommandWithoutARunningInstanceSaysSoAndTakesNoLock)
{
    QTemporaryDir dir;
    {
        SingleInstance command(dir.path());
        QSignalSpy notRunning(&command, &SingleInstance::notRunning);
        // send only delivers a command; with nothing running it reports notRunning and neither
        // becomes primary nor listens.
        command.send(InstanceCommand::StartDictation);
        ASSERT_TRUE(notRunning.wait(2000));
        EXPECT_FALSE(command.isPrimary());
        EXPECT_FALSE(command.isListening());
    }
    // A launch right after it still becomes the instance.
    SingleInstance launch(dir.path());
    QSignalSpy primary(&launch, &SingleInstance::becamePrimary);
    launch.start(InstanceCommand::Reopen);
    ASSERT_TRUE(primary.wait(2000));
}

// The lock's holder has not begun to listen yet: the launch waits for it instead of giving up.
TEST(SingleInstanceTest, CommandReachesAnInstanceThatListensLate)
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    QSignalSpy firstPrimary(&first, &SingleInstance::becamePrimary);
    first.start(InstanceCommand::Reopen);
    ASSERT_TRUE(firstPrimary.wait(2000));
    // removeServer deletes the socket file while first keeps its lock, so first stays primary but
    // cannot be reached at socketPath.
    QLocalServer::removeServer(first.socketPath()); // as if still starting
    first.onCommand = [](InstanceCommand) {};

    SingleInstance command(dir.path());
    QSignalSpy reached(&command, &SingleInstance::reachedRunningInstance);
    QSignalSpy unresponsive(&command, &SingleInstance::runningInstanceUnresponsive);
    command.send(InstanceCommand::StopDictation);
    // Listening again a moment later.
    QTimer::singleShot(300, &first, [&] {
        auto* server = new QLocalServer(&first);
        server->listen(first.socketPath());
        QObject::connect(server, &QLocalServer::newConnection, server, [server] {
            QLocalSocket* connection = server->nextPendingConnection();
            QObject::connect(connection, &QLocalSocket::readyRead, connection, [connection] {
                connection->readAll();
                connection->write("ok\n");
                connection->flush();
            });
        });
    });
    // The 3000 ms limit covers the 300 ms delay plus the sender's retries.
    ASSERT_TRUE(reached.wait(3000));
    EXPECT_TRUE(unresponsive.isEmpty());
}

TEST(SingleInstanceTest, LockHolderThatNeverListensIsReportedAfterTheTimeout)
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    QSignalSpy firstPrimary(&first, &SingleInstance::becamePrimary);
    first.start(InstanceCommand::Reopen);
    ASSERT_TRUE(firstPrimary.wait(2000));
    // Same setup as above, but nothing ever listens again.
    QLocalServer::removeServer(first.socketPath());

    SingleInstance later(dir.path());
    QSignalSpy unresponsive(&later, &SingleInstance::runningInstanceUnresponsive);
    QSignalSpy primary(&later, &SingleInstance::becamePrimary);
    later.start(InstanceCommand::Reopen);
    // The wait allows answerTimeoutMs plus a 2000 ms margin; later gives up and, since the lock is
    // still held, does not become primary itself.
    ASSERT_TRUE(unresponsive.wait(SingleInstance::answerTimeoutMs + 2000));
    EXPECT_TRUE(primary.isEmpty());
}
