#include "file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The named temporary file of the replacement in progress, for file_replace_abandon().
char pending_temp[PATH_MAX];
volatile std::sig_atomic_t temp_pending = 0;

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

// The path that a rename must replace: symbolic links are followed one by one, so that
// a link stays a link, also one that leads to a file that does not exist yet. Empty
// for a loop of links, which writing through fails on as well.
std::string resolve_target(const char* path) {
    std::string target = path;
    for (int hops = 0; hops < MAX_LINKS; hops++) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
        char link[PATH_MAX];
        ssize_t n = readlink(target.c_str(), link, sizeof link - 1);
        if (n < 0) return "";
        link[n] = '\0';
        target = link[0] == '/' ? std::string(link) : dir_part(target) + link;
    }
    return "";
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
int open_named(const std::string& target, std::string& temp) {
    temp = dir_part(target) + "." + base_part(target) + ".XXXXXX";
    if (temp.size() >= sizeof pending_temp) {
        errno = ENAMETOOLONG;
        return -1;
    }
    termination_deferred deferred;
    int fd = mkstemp(&temp[0]);
    if (fd >= 0) {
        std::memcpy(pending_temp, temp.c_str(), temp.size() + 1);
        temp_pending = 1;
    }
    return fd;
}

void drop_named(const std::string& temp) {
    termination_deferred deferred;
    unlink(temp.c_str());
    temp_pending = 0;
}

bool rename_named(const std::string& temp, const std::string& target) {
    termination_deferred deferred;
    bool ok = std::rename(temp.c_str(), target.c_str()) == 0;
    int error = errno;
    if (!ok) unlink(temp.c_str());
    temp_pending = 0;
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

}  // namespace

// A regular file, or a new one, is never written in place: where no file can be made
// beside it, the save fails and the old file stays as it was.
bool file_replace_open(const char* path, file_replacement& r, work_meter& meter) {
    r.error = 0;
    r.target = resolve_target(path);
    struct stat st;
    bool exists = stat(r.target.c_str(), &st) == 0;
    if (r.target.empty() || (exists && !S_ISREG(st.st_mode))) return open_direct(path, r, meter);
    if (exists && !step(r, access(r.target.c_str(), W_OK) == 0)) return false;
    r.how = file_replacement::UNNAMED;
    int fd = open_unnamed(dir_to_open(r.target));
    if (fd < 0) {
        r.how = file_replacement::NAMED;
        fd = open_named(r.target, r.temp);
    }
    if (!step(r, fd >= 0)) return false;
    if (exists)
        take_owner_and_mode(fd, st);
    else
        fchmod(fd, new_file_mode());
    r.file = fdopen(fd, "w");
    if (step(r, r.file != nullptr)) return true;
    close(fd);
    if (r.how == file_replacement::NAMED) drop_named(r.temp);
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
            ok = step(r, rename_named(r.temp, r.target));
        else
            drop_named(r.temp);
    }
    return ok && step(r, sync_dir(r.target));
}

void file_replace_abandon() {
    if (temp_pending) unlink(pending_temp);
}
