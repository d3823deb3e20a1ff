#include "file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "pipe_open.h"

namespace {

// As many links as the kernel follows in one path before it gives up.
const int MAX_LINKS = 40;

// The signals whose handlers end the program.
const int TERMINATION_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// While one lives, those signals wait, so that a temporary name is made or taken
// away together with its record below, never half.
class termination_deferred {
public:
    termination_deferred() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : TERMINATION_SIGNALS) sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old_mask_);
    }
    ~termination_deferred() { sigprocmask(SIG_SETMASK, &old_mask_, nullptr); }
    termination_deferred(const termination_deferred&) = delete;
    termination_deferred& operator=(const termination_deferred&) = delete;

private:
    sigset_t old_mask_;
};

// The named temporary files of the replacements in progress, for file_replace_abandon():
// a slot is FREE, CLAIMED while its name is copied in, or PENDING.
enum slot_state { FREE, CLAIMED, PENDING };
const int SLOTS = 8;
char pending_temp[SLOTS][PATH_MAX];
std::atomic<int> temp_pending[SLOTS];

// A free slot for `temp`, or -1 when all are taken.
int record_temp(const std::string& temp) {
    for (int k = 0; k < SLOTS; k++) {
        int expected = FREE;
        if (!temp_pending[k].compare_exchange_strong(expected, CLAIMED)) continue;
        std::memcpy(pending_temp[k], temp.c_str(), temp.size() + 1);
        temp_pending[k] = PENDING;
        return k;
    }
    return -1;
}

void release_slot(int& slot) {
    if (slot >= 0) temp_pending[slot] = FREE;
    slot = -1;
}

// What an unnamed file is called just before it is renamed over an existing target:
// ".<target>.saving.<pid>.<n>", so that two saves of one target, by two processes or
// two threads, never share it. A save ended between those two steps leaves it behind,
// complete; a later save of the target removes it once the process that made it is
// gone. A user's own file, such as ".<target>.saving", does not have that form.
const char STAGED_INFIX[] = ".saving.";
// Room in a name for the pid and the number, each up to 20 digits, and the dot between.
const std::size_t STAGED_NUMBERS = 41;

mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The directory part of `path` with its slash ("" for the working directory), and the rest.
std::string dir_part(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string base_part(const std::string& path) { return path.substr(dir_part(path).size()); }

// The file system of /proc, whose links in a process's fd directory lead to an open
// descriptor, not to a path: a file reached through one is never replaced.
const long PROC_FS = 0x9fa0;

bool on_proc(const std::string& dir) {
    struct statfs st;
    return statfs(dir.empty() ? "." : dir.c_str(), &st) == 0 && st.f_type == PROC_FS;
}

bool all_digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// This process's descriptor that the link `path` in /proc stands for, or -1 when it
// is another process's or no descriptor link.
int own_descriptor(const std::string& path) {
    std::string name = base_part(path);
    char* real = realpath(dir_part(path).c_str(), nullptr);
    if (real == nullptr || !all_digits(name)) {
        std::free(real);
        return -1;
    }
    std::string dir = real;
    std::free(real);
    std::string pid = std::to_string(getpid());
    std::string tid = std::to_string((long)syscall(SYS_gettid));
    bool own = dir == "/proc/" + pid + "/fd" || dir == "/proc/" + pid + "/task/" + tid + "/fd";
    return own ? std::atoi(name.c_str()) : -1;
}

// Where a path leads: to `path`, the file that a rename must replace, or, when
// `descriptor` is set, to a link in /proc (/dev/stdout, /dev/fd/N, /proc/self/fd/N)
// that the text is written through, this process's descriptor `fd` where it is one.
struct save_target {
    std::string path;
    bool descriptor = false;
    int fd = -1;
};

// Symbolic links are followed one by one, so that a link stays a link, also one that
// leads to a file that does not exist yet. An empty path for a loop of links, which
// writing through fails on as well.
save_target resolve_target(const char* path) {
    save_target t;
    t.path = path;
    for (int hops = 0; hops < MAX_LINKS; hops++) {
        struct stat st;
        if (lstat(t.path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return t;
        if (on_proc(dir_part(t.path))) {
            t.descriptor = true;
            t.fd = own_descriptor(t.path);
            return t;
        }
        char link[PATH_MAX];
        ssize_t n = readlink(t.path.c_str(), link, sizeof link - 1);
        if (n < 0) break;
        link[n] = '\0';
        t.path = link[0] == '/' ? std::string(link) : dir_part(t.path) + link;
    }
    t.path.clear();
    return t;
}

std::string dir_to_open(const std::string& path) {
    std::string dir = dir_part(path);
    return dir.empty() ? "." : dir;
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file in `dir`, or -1 where the file system or the kernel refuses one,
// or where it could not be given a name later (linkat needs its /proc path).
int open_unnamed(const std::string& dir) {
#ifdef O_TMPFILE
    int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (access(fd_path(fd).c_str(), F_OK) == 0) return fd;
    close(fd);
#else
    (void)dir;
#endif
    return -1;
}

// A named temporary file beside the target, recorded for file_replace_abandon().
int open_named(const std::string& target, std::string& temp, int& slot) {
    temp = dir_part(target) + "." + base_part(target) + ".XXXXXX";
    if (temp.size() >= sizeof pending_temp[0]) {
        errno = ENAMETOOLONG;
        return -1;
    }
    termination_deferred deferred;
    int fd = mkstemp(&temp[0]);
    if (fd < 0) return -1;
    slot = record_temp(temp);
    if (slot >= 0) return fd;
    close(fd);
    unlink(temp.c_str());
    errno = EMFILE;
    return -1;
}

void drop_named(const std::string& temp, int& slot) {
    termination_deferred deferred;
    unlink(temp.c_str());
    release_slot(slot);
}

bool rename_named(const std::string& temp, const std::string& target, int& slot) {
    termination_deferred deferred;
    bool ok = std::rename(temp.c_str(), target.c_str()) == 0;
    int error = errno;
    if (!ok) unlink(temp.c_str());
    release_slot(slot);
    errno = error;
    return ok;
}

// ".<target>.saving." with the target's name cut so that the whole name stays valid.
std::string staged_prefix(const std::string& target) {
    std::string::size_type room = NAME_MAX - 1 - (sizeof STAGED_INFIX - 1) - STAGED_NUMBERS;
    return "." + base_part(target).substr(0, room) + STAGED_INFIX;
}

std::string staged_name(const std::string& target) {
    static std::atomic<unsigned long> saves{0};
    return dir_part(target) + staged_prefix(target) + std::to_string(getpid()) + "." + std::to_string(saves++);
}

// The pid in a name "<pid>.<n>", or 0 when the name is not of that form.
pid_t staged_pid(const char* numbers) {
    char* end;
    errno = 0;
    unsigned long pid = std::strtoul(numbers, &end, 10);
    if (end == numbers || *end != '.' || errno != 0 || pid == 0 || pid > (unsigned long)INT_MAX) return 0;
    const char* n = end + 1;
    if (*n == '\0') return 0;
    for (; *n != '\0'; n++)
        if (*n < '0' || *n > '9') return 0;
    return (pid_t)pid;
}

bool process_gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the staged files of the target that saves ended by SIGKILL or a power cut
// left behind. A staged file of a process that still runs is a save in progress.
void remove_ended_staged_files(const std::string& target) {
    DIR* dir = opendir(dir_to_open(target).c_str());
    if (dir == nullptr) return;
    std::string prefix = staged_prefix(target);
    while (const struct dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        pid_t pid = staged_pid(entry->d_name + prefix.size());
        if (pid != 0 && process_gone(pid)) unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

bool link_fd(int fd, const std::string& name) {
    return linkat(AT_FDCWD, fd_path(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the unnamed file the target's name. A target that does not exist is linked to
// at once; an existing one is replaced by a rename from a staged name, the two steps
// as close together as they can be and with the termination signals waiting. On
// failure errno is that of the step that failed.
bool name_unnamed(int fd, const std::string& target) {
    {
        termination_deferred deferred;
        if (link_fd(fd, target)) return true;
    }
    if (errno != EEXIST) return false;
    remove_ended_staged_files(target);
    std::string staged = staged_name(target);
    termination_deferred deferred;
    if (!link_fd(fd, staged)) return false;
    if (std::rename(staged.c_str(), target.c_str()) == 0) return true;
    int error = errno;
    unlink(staged.c_str());
    errno = error;
    return false;
}

// The new name lasts a power cut only once the directory is synced too. A directory
// that cannot be opened for reading, or a file system that cannot sync one, gets the
// name without the sync.
bool sync_dir(const std::string& target) {
    int fd = open(dir_to_open(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    bool ok = fsync(fd) == 0 || errno == EINVAL;
    int error = errno;
    close(fd);
    errno = error;
    return ok;
}

// The new file takes the old one's owner and group where the process may give them
// (as root, or the group alone to a member of it), then its permission bits: a change
// of owner clears the set-user-ID and set-group-ID bits.
void take_owner_and_mode(int fd, const struct stat& old) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) (void)fchown(fd, (uid_t)-1, old.st_gid);
    fchmod(fd, old.st_mode & 07777);
}

// Keeps in r.error the errno of the first step that fails; returns `ok`.
bool step(file_replacement& r, bool ok) {
    if (!ok && r.error == 0) r.error = errno != 0 ? errno : EIO;
    return ok;
}

bool open_direct(const char* path, file_replacement& r, work_meter& meter) {
    r.how = file_replacement::DIRECT;
    r.file = open_waiting(path, OPEN_TO_WRITE, meter);
    return step(r, r.file != nullptr);
}

// Another process's descriptor, opened for appending; a named pipe without a reader
// fails (ENXIO) instead of waiting for one that may never come.
int open_others(const char* path) {
    int fd = open(path, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The text goes where the descriptor's other writes go: this process's own descriptor
// is shared (a file after >> is appended to, one after > written on where its output
// is), with what its standard stream holds written first; another process's is
// opened for appending. Neither is truncated.
bool open_through(const char* path, const save_target& t, file_replacement& r) {
    r.how = file_replacement::DIRECT;
    if (t.fd == fileno(stdout)) std::fflush(stdout);
    if (t.fd == fileno(stderr)) std::fflush(stderr);
    int fd = t.fd >= 0 ? fcntl(t.fd, F_DUPFD_CLOEXEC, 0) : open_others(path);
    if (!step(r, fd >= 0)) return false;
    r.file = fdopen(fd, "w");
    if (step(r, r.file != nullptr)) return true;
    close(fd);
    return false;
}

}  // namespace

// A regular file, or a new one, is never written in place: where no file can be made
// beside it, the save fails and the old file stays as it was.
bool file_replace_open(const char* path, file_replacement& r, work_meter& meter) {
    r.error = 0;
    save_target t = resolve_target(path);
    if (t.descriptor) return open_through(path, t, r);
    r.target = t.path;
    struct stat st;
    bool exists = stat(r.target.c_str(), &st) == 0;
    if (r.target.empty() || (exists && !S_ISREG(st.st_mode))) return open_direct(path, r, meter);
    if (exists && !step(r, access(r.target.c_str(), W_OK) == 0)) return false;
    r.how = file_replacement::UNNAMED;
    int fd = open_unnamed(dir_to_open(r.target));
    if (fd < 0) {
        r.how = file_replacement::NAMED;
        fd = open_named(r.target, r.temp, r.slot);
    }
    if (!step(r, fd >= 0)) return false;
    if (exists)
        take_owner_and_mode(fd, st);
    else
        fchmod(fd, new_file_mode());
    r.file = fdopen(fd, "w");
    if (step(r, r.file != nullptr)) return true;
    close(fd);
    if (r.how == file_replacement::NAMED) drop_named(r.temp, r.slot);
    return false;
}

bool file_replace_open(const char* path, file_replacement& r) {
    // A pipe's stream asks its meter while it waits, so the meter outlives the call; no
    // watcher stops it where nothing watches.
    static work_meter unwatched(0);
    return file_replace_open(path, r, unwatched);
}

bool file_replace_commit(file_replacement& r, bool ok) {
    if (!ok) step(r, false);
    if (r.how == file_replacement::DIRECT) return step(r, std::fclose(r.file) == 0) && ok;
    ok = ok && step(r, std::fflush(r.file) == 0) && step(r, fsync(fileno(r.file)) == 0);
    if (r.how == file_replacement::UNNAMED) {
        // The name is given while the file is still open: linkat reaches it through its descriptor.
        ok = ok && step(r, name_unnamed(fileno(r.file), r.target));
        ok = step(r, std::fclose(r.file) == 0) && ok;
    } else {
        ok = step(r, std::fclose(r.file) == 0) && ok;
        if (ok)
            ok = step(r, rename_named(r.temp, r.target, r.slot));
        else
            drop_named(r.temp, r.slot);
    }
    return ok && step(r, sync_dir(r.target));
}

void file_replace_abandon() {
    for (int k = 0; k < SLOTS; k++)
        if (temp_pending[k] == PENDING) unlink(pending_temp[k]);
}

namespace {

void on_guarded_signal(int sig) {
    file_replace_abandon();
    std::signal(sig, SIG_DFL);
    std::raise(sig);  // delivered with its default action once this handler returns
}

}  // namespace

void file_replace_guard_signals() {
    for (int sig : TERMINATION_SIGNALS) {
        struct sigaction action, old;
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = on_guarded_signal;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

// ---------------------------------------------------------------- several files together

file_replace_group::~file_replace_group() {
    if (!committed_) discard();
}

bool file_replace_group::fail(const member& m, int error) {
    if (failed_path_.empty()) {
        failed_path_ = m.path;
        error_ = error != 0 ? error : EIO;
    }
    return false;
}

std::FILE* file_replace_group::open(const std::string& path) {
    members_.emplace_back();
    member& m = members_.back();
    m.path = path;
    if (file_replace_open(path.c_str(), m.r)) return m.r.file;
    m.r.file = nullptr;
    fail(m, m.r.error);
    discard();
    return nullptr;
}

// The text is synced now, so that the commit has nothing left to write. An unnamed
// file stays open: it is reached through its descriptor when it gets its name.
bool file_replace_group::done(bool written) {
    member& m = members_.back();
    file_replacement& r = m.r;
    if (!written) step(r, false);
    bool ok = written && step(r, std::fflush(r.file) == 0);
    if (r.how != file_replacement::DIRECT) ok = ok && step(r, fsync(fileno(r.file)) == 0);
    if (r.how != file_replacement::UNNAMED || !ok) {
        ok = step(r, std::fclose(r.file) == 0) && ok;
        r.file = nullptr;
    }
    if (ok) return true;
    fail(m, r.error);
    discard();
    return false;
}

// Every new text under a hidden name beside its target, and every existing target
// linked to a hidden name too, for the way back. Where the file system refuses a
// second link to the old file, that one target has no way back.
bool file_replace_group::name_all() {
    for (member& m : members_) {
        file_replacement& r = m.r;
        if (r.how == file_replacement::DIRECT) continue;
        remove_ended_staged_files(r.target);
        if (r.how == file_replacement::UNNAMED) {
            std::string staged = staged_name(r.target);
            bool linked = link_fd(fileno(r.file), staged);
            int error = errno;
            std::fclose(r.file);
            r.file = nullptr;
            if (!linked) return fail(m, error);
            m.staged = staged;
        } else {
            m.staged = r.temp;
        }
        struct stat st;
        m.existed = lstat(r.target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (m.existed) {
            m.backup = staged_name(r.target);
            if (link(r.target.c_str(), m.backup.c_str()) != 0) m.backup.clear();
        }
    }
    return true;
}

// The renames, back to back; a failed one puts back the targets renamed before it.
bool file_replace_group::put_all() {
    for (size_t k = 0; k < members_.size(); k++) {
        member& m = members_[k];
        if (m.r.how == file_replacement::DIRECT) continue;
        if (std::rename(m.staged.c_str(), m.r.target.c_str()) != 0) {
            int error = errno;
            for (size_t j = 0; j < k; j++) {
                member& back = members_[j];
                if (!back.backup.empty() && std::rename(back.backup.c_str(), back.r.target.c_str()) == 0)
                    back.backup.clear();
                else if (!back.existed && back.r.how != file_replacement::DIRECT)
                    unlink(back.r.target.c_str());
            }
            return fail(m, error);
        }
        m.staged.clear();
        release_slot(m.r.slot);
    }
    return true;
}

bool file_replace_group::commit() {
    if (failed()) return false;
    {
        termination_deferred deferred;
        if (!name_all() || !put_all()) {
            discard();
            return false;
        }
        committed_ = true;
        for (member& m : members_)
            if (!m.backup.empty()) unlink(m.backup.c_str());
    }
    // The texts are in place; a directory that cannot be synced leaves the new names
    // at the mercy of a power cut, as a single save does, and does not undo them.
    std::vector<std::string> synced;
    for (member& m : members_) {
        std::string dir = dir_to_open(m.r.target);
        if (m.r.how == file_replacement::DIRECT || std::find(synced.begin(), synced.end(), dir) != synced.end())
            continue;
        sync_dir(m.r.target);
        synced.push_back(dir);
    }
    return true;
}

// Everything of the replacement undone: files closed, hidden and temporary names removed.
void file_replace_group::discard() {
    termination_deferred deferred;
    for (member& m : members_) {
        if (m.r.file != nullptr) std::fclose(m.r.file);
        m.r.file = nullptr;
        if (!m.staged.empty()) unlink(m.staged.c_str());
        m.staged.clear();
        if (!m.backup.empty()) unlink(m.backup.c_str());
        m.backup.clear();
        if (m.r.how == file_replacement::NAMED && m.r.slot >= 0) drop_named(m.r.temp, m.r.slot);
    }
}
