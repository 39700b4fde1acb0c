/*
 * Tests the client that sends one command to a running instance over a local socket and reports an
 * outcome: Accepted, NotReached, Failed or Unanswered. In the first test a real SingleInstance
 * answers; in the last, a bare QLocalServer plays the instance with scripted replies. Because send
 * blocks until it has an answer or times out, each send runs on a worker thread while the test
 * thread's event loop serves the socket.
 */
#include "app/InstanceCommandClient.h"

#include "app/SingleInstance.h"
#include "support/Wait.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>

namespace {

using InstanceCommandClient::Answer;
using InstanceCommandClient::Outcome;

// The client blocks; the server side answers on this thread's event loop meanwhile.
Answer sendFromAnotherThread(const QString& socketPath, InstanceCommand command, int timeoutMs)
{
    // std::launch::async forces a new thread; the lambda captures the path, command and timeout by
    // value, so the thread does not depend on this frame's locals.
    std::future<Answer> answer = std::async(std::launch::async, [=] {
        return InstanceCommandClient::send(socketPath, command, timeoutMs);
    });
    // waitUntil keeps this thread's events flowing while it polls, which the server side needs in
    // order to answer; it polls for up to 10000 ms.
    waitUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
              10000);
    return answer.get();
}

} // namespace

TEST(InstanceCommandClientTest, TheRunningInstanceTakesTheCommand)
{
    QTemporaryDir dir;
    // The instance listens on a socket inside a temporary directory, and onCommand collects every
    // command it takes, in order of arrival.
    SingleInstance running(dir.path());
    QList<InstanceCommand> received;
    running.onCommand = [&](InstanceCommand command) { received << command; };
    QSignalSpy primary(&running, &SingleInstance::becamePrimary);
    // Sends wait until becamePrimary fires, at most 2000 ms, so the socket is listening before the
    // first command.
    running.start(InstanceCommand::Reopen);
    ASSERT_TRUE(primary.wait(2000));

    // Four commands, each sent on its own, must each be Accepted and arrive in the order they were
    // sent.
    for (const InstanceCommand command :
         {InstanceCommand::StartDictation, InstanceCommand::StopDictation,
          InstanceCommand::ToggleDictation, InstanceCommand::Quit}) {
        const Answer answer = sendFromAnotherThread(running.socketPath(), command, 3000);
        EXPECT_EQ(answer.outcome, Outcome::Accepted) << answer.error.toStdString();
    }
    EXPECT_EQ(received, (QList<InstanceCommand>{
                            InstanceCommand::StartDictation, InstanceCommand::StopDictation,
                            InstanceCommand::ToggleDictation, InstanceCommand::Quit}));
}

// Nothing was sent, so the slower path may still wait for a starting instance and try again.
TEST(InstanceCommandClientTest, NoListenerIsNotReached)
{
    QTemporaryDir dir;
    // Nothing listens at the path, so the client cannot connect and the outcome is NotReached.
    EXPECT_EQ(InstanceCommandClient::send(dir.filePath("wendlo.socket"),
                                          InstanceCommand::StopDictation, 3000)
                  .outcome,
              Outcome::NotReached);
    // Longer than a socket address holds.
    EXPECT_EQ(InstanceCommandClient::send(dir.filePath(QString(200, 'x')),
                                          InstanceCommand::StopDictation, 3000)
                  .outcome,
              Outcome::NotReached);
}

// Once the command went out, every way of not taking it is a failure with its reason; an
// instance that stays silent may still carry it out, and says so by an outcome of its own.
TEST(InstanceCommandClientTest, ACommandNotTakenSaysWhy)
{
    struct Case
    {
        // name labels the case in failure messages; serve answers once the whole request line has
        // come in; error is the expected reason text; outcome defaults to Failed.
        const char* name;
        std::function<void(QLocalSocket*)> serve;
        QString error;
        Outcome outcome = Outcome::Failed;
    };
    // A reply of "?" is a refusal, and hanging up is no answer. Silence until the 300 ms timeout
    // gives the no-answer reason with Unanswered. "o" then "k?" in two writes is refused, so the
    // reply is judged as a whole line, not by its first bytes.
    const std::vector<Case> cases{
        {"refuses", [](QLocalSocket* s) { s->write("?\n"); }, SingleInstance::refusedReason()},
        {"hangs up", [](QLocalSocket* s) { s->disconnectFromServer(); },
         SingleInstance::noAnswerReason()},
        {"stays silent", [](QLocalSocket*) {}, SingleInstance::noAnswerReason(),
         Outcome::Unanswered},
        {"answers in pieces, wrongly",
         [](QLocalSocket* s) {
             s->write("o");
             s->flush();
             s->write("k?\n");
         },
         SingleInstance::refusedReason()},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        QLocalServer server;
        ASSERT_TRUE(server.listen(dir.filePath("wendlo.socket")));
        QByteArray request;
        QObject::connect(&server, &QLocalServer::newConnection, [&] {
            QLocalSocket* socket = server.nextPendingConnection();
            // The request may arrive in pieces, so it is gathered until it ends in a newline, and
            // only then does the case answer.
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [&, socket] {
                request += socket->readAll();
                if (request.endsWith('\n'))
                    c.serve(socket);
            });
        });
        const Answer answer = sendFromAnotherThread(dir.filePath("wendlo.socket"),
                                                    InstanceCommand::StopDictation, 300);
        EXPECT_EQ(answer.outcome, c.outcome) << c.name;
        EXPECT_EQ(answer.error, c.error) << c.name;
        // Whatever the reply, the request on the wire is the command's text followed by a newline.
        EXPECT_EQ(request, "stop-dictation\n") << c.name;
    }
}
