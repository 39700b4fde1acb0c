/*
 * Small command-line front that avoids loading the full app for the commands a key binding sends.
 * When the only argument is one of the remote commands, run() sends it over the single-instance
 * socket in the private temporary folder and maps the reply to an exit status. In every other
 * case, and when no instance was reached, it replaces itself with the full app from its own
 * folder, with the same arguments.
 */
#include "app/CommandLineFront.h"

#include "app/InstanceSocketClient.h"
#include "common/PrivateTempPath.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace CommandLineFront {

namespace {

constexpr int exitFailure = 1;
// Kept equal to the full app's status for a command that went out without an answer.
constexpr int exitNoAnswer = 3; // as CommandLine::exitNoAnswer

void printError(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string ownExecutable()
{
    // readlink does not add a terminator; a result that fills the buffer may be truncated, so it
    // is treated as a failure and an empty path is returned.
    std::array<char, PATH_MAX> path{};
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || size_t(length) >= path.size())
        return {};
    return std::string(path.data(), size_t(length));
}

int execApp(char** argv)
{
    // On failure errno still holds readlink's error, which the message reports.
    const std::string front = ownExecutable();
    if (front.empty()) {
        printError(std::string("wendlo: cannot find its own executable: ") + std::strerror(errno) +
                   '\n');
        return exitFailure;
    }
    const std::string app = appBeside(front);
    ::execv(app.c_str(), argv);
    printError("wendlo: cannot start " + app + ": " + std::strerror(errno) + '\n');
    return exitFailure;
}

} // namespace

std::optional<std::string_view> remoteCommand(int argc, const char* const* argv)
{
    // Only a single argument can be a remote command; "--quit --settings", or any second argument,
    // goes to the full app.
    if (argc != 2 || argv[1] == nullptr)
        return std::nullopt;
    const std::string_view argument = argv[1];
    for (const std::string_view command :
         {"start-dictation", "stop-dictation", "toggle-dictation", "quit"}) {
        // Matches the exact text "--" plus the command, so "--start-dictation" is taken and
        // "--start" or "-quit" are not.
        if (argument.size() == command.size() + 2 && argument.starts_with("--") &&
            argument.substr(2) == command)
            return command;
    }
    return std::nullopt;
}

std::string appBeside(std::string_view front)
{
    // "/usr/bin/wendlo" gives "/usr/bin/" followed by appName; a path without a slash uses the
    // current folder.
    const size_t slash = front.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view(".") : front.substr(0, slash);
    return std::string(folder) + '/' + std::string(appName);
}

int run(int argc, char** argv)
{
    if (const std::optional<std::string_view> command = remoteCommand(argc, argv)) {
        const std::string socket = PrivateTempPath::folderPath(PrivateTempPath::appFolderName) +
                                   '/' + std::string(InstanceSocketClient::socketName);
        const InstanceSocketClient::Reply reply =
            InstanceSocketClient::send(socket, *command, InstanceSocketClient::answerTimeoutMs);
        switch (reply.outcome) {
        case InstanceSocketClient::Outcome::Accepted:
            return 0;
        case InstanceSocketClient::Outcome::Failed:
            // The instance has the command: handing it on would send it a second time (a
            // toggle would undo itself). The text is the full app's own.
            printError("Wendlo did not take the command: " + reply.error + '\n');
            return exitFailure;
        case InstanceSocketClient::Outcome::Unanswered:
            // With the 3000 ms timeout this prints "3 s".
            printError("Wendlo took the command but did not answer within " +
                       std::to_string(InstanceSocketClient::answerTimeoutMs / 1000) +
                       " s; it may still carry it out.\n");
            return exitNoAnswer;
        case InstanceSocketClient::Outcome::NotReached:
            // Perhaps still starting, or not running: the full app waits and tells which.
            break;
        }
    }
    return execApp(argv);
}

} // namespace CommandLineFront
