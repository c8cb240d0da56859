// A child program whose standard output and error are pipes, ended by its own PID from any thread.
#include "recording/linux/ChildProcess.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Spawns a program and holds the read ends of the two pipes that take its output and errors. start
// stores the PID and descriptors only after the spawn succeeded, so a failed one leaves the
// members untouched. killAndReap kills, waits and closes, and the destructor runs it as well.
extern char** environ;

namespace orvane {

namespace {

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

ChildProcess::~ChildProcess()
{
    killAndReap();
}

QString ChildProcess::start(const QString& program, const QStringList& arguments, int outputBytes)
{
    int output[2] = {-1, -1};
    int error[2] = {-1, -1};
    if (::pipe2(output, O_CLOEXEC) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // A size the system refuses leaves the pipe as it was.
    if (outputBytes > 0)
        ::fcntl(output[0], F_SETPIPE_SZ, outputBytes);
    if (::pipe2(error, O_CLOEXEC) != 0) {
        // Saved first, because close may change errno.
        const int code = errno;
        ::close(output[0]);
        ::close(output[1]);
        return QString::fromLocal8Bit(std::strerror(code));
    }
    std::vector<QByteArray> texts;
    texts.push_back(program.toLocal8Bit());
    for (const QString& argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    // These pointers lead into the buffers of texts, so texts must be complete before this loop
    // and outlive the spawn.
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made as 1 and 2 lose O_CLOEXEC and survive the exec; the original descriptors
    // close there.
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, error[1], 2);
    pid_t pid = -1;
    const int code = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's write ends go in either case: while one stayed open, a reader would never see
    // the output end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(error[1]);
    if (code != 0) {
        ::close(output[0]);
        ::close(error[0]);
        return QString::fromLocal8Bit(std::strerror(code));
    }
    m_pid = pid;
    m_output = output[0];
    m_error = error[0];
    return {};
}

int ChildProcess::killAndReap()
{
    int status = -1;
    // With no child m_pid is -1, and kill(-1) would signal every process this one may signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {}
        m_pid = -1;
    }
    closeFd(m_output);
    closeFd(m_error);
    return status;
}

} // namespace orvane
