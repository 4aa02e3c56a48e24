#include "AuthoringTools/Torvane/Shell/TorvaneStartup.h"

#include <gtest/gtest.h>

#include <QString>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The program beside the test program.
std::string program_path()
{
    char buffer[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    std::string self(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    return self.substr(0, self.rfind('/') + 1) + "TorvaneApp";
}

struct ProgramRun
{
    pid_t pid = -1;
    int exit_code = -1;
    bool exited = false;
    std::string output;
    // Every process that wrote to standard output, as the kernel saw it.
    std::vector<pid_t> writers;
};

// Runs the program with the wait-policy variable set to the value (null: unset), its
// standard output a Unix socket whose reader receives each writer's credentials.
ProgramRun run_program(const char* wait_policy, const std::vector<std::string>& arguments, bool trace = true)
{
    ProgramRun run;
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0)
        return run;
    const int on = 1;
    setsockopt(sockets[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));

    const std::string program = program_path();
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());

    run.pid = fork();
    if (run.pid == 0) {
        dup2(sockets[1], STDOUT_FILENO);
        close(sockets[0]);
        close(sockets[1]);
        if (wait_policy == nullptr)
            unsetenv("OMP_WAIT_POLICY");
        else
            setenv("OMP_WAIT_POLICY", wait_policy, 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (trace)
            setenv("TORVANE_TRACE_STARTUP", "1", 1);
        else
            unsetenv("TORVANE_TRACE_STARTUP");
        // In sanitized builds: Qt's offscreen platform keeps its screen objects past the
        // end of the program, which is not what these tests look at.
        setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
        std::vector<char*> argv;
        for (std::string& a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(sockets[1]);

    for (;;) {
        char data[4096];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        iovec io{data, sizeof(data)};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        const ssize_t n = recvmsg(sockets[0], &message, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        run.output.append(data, static_cast<std::size_t>(n));
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred credentials;
                std::memcpy(&credentials, CMSG_DATA(c), sizeof(credentials));
                run.writers.push_back(credentials.pid);
            }
        }
    }
    close(sockets[0]);

    int status = 0;
    if (waitpid(run.pid, &status, 0) == run.pid && WIFEXITED(status)) {
        run.exited = true;
        run.exit_code = WEXITSTATUS(status);
    }
    return run;
}

} // namespace

// The program replaces itself in place: every line, the version included, comes from
// the process that was started, and its exit code is the one of that start.
TEST(TorvaneStartup, RelaunchKeepsProcessAndExitCode)
{
    struct Case
    {
        const char* wait_policy;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "OMP_WAIT_POLICY = (null)\nOMP_WAIT_POLICY = PASSIVE\nOMP_WAIT_POLICY = PASSIVE\nTorvane 3.5.1.0\n"},
        {"passive", "OMP_WAIT_POLICY = passive\nOMP_WAIT_POLICY = PASSIVE\nOMP_WAIT_POLICY = PASSIVE\nTorvane 3.5.1.0\n"},
        {"PASSIVE", "OMP_WAIT_POLICY = PASSIVE\nTorvane 3.5.1.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait_policy != nullptr ? c.wait_policy : "unset");
        const ProgramRun run = run_program(c.wait_policy, {"--version"});
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.output, c.expected);
        ASSERT_FALSE(run.writers.empty());
        for (pid_t writer : run.writers)
            EXPECT_EQ(writer, run.pid);
    }
}

// Without the trace switch the start is silent: --version prints the version alone,
// whatever the wait policy was, and the relaunch still happens in the same process.
TEST(TorvaneStartup, StartIsSilentWithoutTheTrace)
{
    for (const char* wait_policy : {static_cast<const char*>(nullptr), "passive", "PASSIVE"}) {
        SCOPED_TRACE(wait_policy != nullptr ? wait_policy : "unset");
        const ProgramRun run = run_program(wait_policy, {"--version"}, false);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.output, "Torvane 3.5.1.0\n");
        for (pid_t writer : run.writers)
            EXPECT_EQ(writer, run.pid);
    }
}

// Without --version the relaunched program runs its start-up; the arguments reach the new
// image unchanged and its exit code is the process's: the window-less render of a project
// that does not exist ends with the render's code for an unreadable project (2), which
// only a run that received both switches and the file gives.
TEST(TorvaneStartup, RelaunchedProgramStartsAndLeaves)
{
    const ProgramRun run = run_program(nullptr, {"--plugin", "--render-only", "no-such-file.kzb"});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.output.rfind("OMP_WAIT_POLICY = (null)\nOMP_WAIT_POLICY = PASSIVE\nOMP_WAIT_POLICY = PASSIVE\n", 0),
              0u);
    for (pid_t writer : run.writers)
        EXPECT_EQ(writer, run.pid);
}

TEST(TorvaneStartup, LaunchFailureText)
{
    EXPECT_EQ(launch_failure_text(QStringLiteral("/opt/torvane/TorvaneApp"), "find"),
              QStringLiteral("Torvane Launcher: failed to find Torvane application at:\n\"/opt/torvane/TorvaneApp\""));
    EXPECT_EQ(launch_failure_text(QStringLiteral("/a %1 b"), "launch"),
              QStringLiteral("Torvane Launcher: failed to launch Torvane application at:\n\"/a %1 b\""));
}
