// Other users and other file systems for tests run as root: a user id no account has (so
// nothing outside the test's folder changes), work done in a child process as that user or
// inside a file system mounted in the child's own mount namespace.
#pragma once

#include <QByteArray>
#include <QString>

#include <fcntl.h>

#include <functional>
#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A user (and group) id that no account and no group of this system has.
struct TestUser {
    uid_t uid;
    gid_t gid;
};

// The test user, when this process may give files away and act as another user (root).
inline std::optional<TestUser> MakeTestUser()
{
    if (::geteuid() != 0)
        return std::nullopt;
    for (uid_t id = 61000; id < 65000; ++id) {
        if (!::getpwuid(id) && !::getgrgid(id))
            return TestUser{id, static_cast<gid_t>(id)};
    }
    return std::nullopt;
}

// Gives a file (or a link itself) to the user.
inline bool GiveTo(const TestUser &user, const QString &path)
{
    return ::lchown(path.toLocal8Bit().constData(), user.uid, user.gid) == 0;
}

// What a child process gave back: its exit code (-1 when it died) and the text it wrote.
struct ChildOutcome {
    int code = -1;
    QByteArray text;
};

// How the child sets itself up before the work. A code of 77 tells that it could not.
struct ChildSetup {
    std::optional<TestUser> as;  // act as this user
    QByteArray mountAt;          // mount a tmpfs here, in a mount namespace of the child's own
    QByteArray mountOptions;     // for example "size=64k"
    bool readOnly = false;       // remount it read-only before the work
    std::function<void()> ready; // runs once mounted, before the remount and the change of user
};
constexpr int kChildCannotSetUp = 77;

// Runs work in a child process; the child writes its text into the pipe and exits with the
// work's result. Nothing the child mounts is seen outside it.
inline ChildOutcome RunInChild(const ChildSetup &setup,
                               const std::function<int(QByteArray *)> &work)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        if (!setup.mountAt.isEmpty()) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", setup.mountAt.constData(), "tmpfs", 0,
                        setup.mountOptions.constData()) != 0)
                ::_exit(kChildCannotSetUp);
        }
        if (setup.ready)
            setup.ready();
        if (setup.readOnly && ::mount(nullptr, setup.mountAt.constData(), nullptr,
                                      MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            ::_exit(kChildCannotSetUp);
        if (setup.as && (::setgroups(0, nullptr) != 0 ||
                         ::setresgid(setup.as->gid, setup.as->gid, setup.as->gid) != 0 ||
                         ::setresuid(setup.as->uid, setup.as->uid, setup.as->uid) != 0))
            ::_exit(kChildCannotSetUp);
        QByteArray text;
        const int code = work(&text);
        qsizetype done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(ends[1], text.constData() + done, size_t(text.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::_exit(code);
    }
    ::close(ends[1]);
    ChildOutcome outcome;
    if (child < 0) {
        ::close(ends[0]);
        return outcome;
    }
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0)
        outcome.text.append(buffer, n);
    ::close(ends[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status))
        outcome.code = WEXITSTATUS(status);
    return outcome;
}

// A small tmpfs mounted in a mount namespace of the calling thread's own: no other process and
// no thread started before it sees the mount. Threads this thread starts afterwards do. Undone
// when it goes; valid() is false where this process may not mount.
class PrivateMount
{
  public:
    PrivateMount(const QByteArray &at, const QByteArray &options) : m_at(at)
    {
        m_before = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (m_before < 0 || ::unshare(CLONE_NEWNS) != 0)
            return;
        m_unshared = true;
        m_mounted = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    ::mount("tmpfs", at.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~PrivateMount()
    {
        if (m_mounted)
            ::umount2(m_at.constData(), MNT_DETACH);
        if (m_unshared)
            ::setns(m_before, CLONE_NEWNS); // fails only while a thread started since shares it
        if (m_before >= 0)
            ::close(m_before);
    }
    PrivateMount(const PrivateMount &) = delete;
    PrivateMount &operator=(const PrivateMount &) = delete;
    bool valid() const { return m_mounted; }
    // Remounts it read-only.
    bool makeReadOnly()
    {
        return ::mount(nullptr, m_at.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    QByteArray m_at;
    int m_before = -1;
    bool m_unshared = false;
    bool m_mounted = false;
};
