#include "file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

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

// Suffix of the name an unnamed file takes just before it is renamed over an existing
// target. A save ended between those two steps leaves it behind, complete; the next
// save of the same target recognises it by this name and takes it over.
const char STAGED_SUFFIX[] = ".saving";

mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The path that a rename must replace: a symbolic link is followed so that it stays a
// link. Empty for a link that leads nowhere yet: writing through it makes its file.
std::string resolve_target(const char* path) {
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = realpath(path, nullptr);
        if (real == nullptr) return "";
        std::string r = real;
        std::free(real);
        return r;
    }
    return path;
}

// The directory part of `path` with its slash ("" for the working directory), and the rest.
std::string dir_part(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string base_part(const std::string& path) { return path.substr(dir_part(path).size()); }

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
    if (temp.size() >= sizeof pending_temp) return -1;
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
    if (!ok) unlink(temp.c_str());
    temp_pending = 0;
    return ok;
}

std::string staged_name(const std::string& target) {
    std::string base = base_part(target);
    std::string::size_type room = NAME_MAX - 1 - (sizeof STAGED_SUFFIX - 1);
    return dir_part(target) + "." + base.substr(0, room) + STAGED_SUFFIX;
}

bool link_fd(int fd, const std::string& name) {
    return linkat(AT_FDCWD, fd_path(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the unnamed file the target's name. A target that does not exist is linked to
// at once; an existing one is replaced by a rename from the staged name, the two steps
// as close together as they can be and with the termination signals waiting.
bool name_unnamed(int fd, const std::string& target) {
    termination_deferred deferred;
    if (link_fd(fd, target)) return true;
    if (errno != EEXIST) return false;
    std::string staged = staged_name(target);
    unlink(staged.c_str());  // a complete file from a save that was ended here
    if (!link_fd(fd, staged)) return false;
    if (std::rename(staged.c_str(), target.c_str()) == 0) return true;
    unlink(staged.c_str());
    return false;
}

// The new name lasts a power cut only once the directory is synced too. A directory
// that cannot be opened for reading, or a file system that cannot sync one, gets the
// name without the sync.
bool sync_dir(const std::string& target) {
    int fd = open(dir_to_open(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

bool open_direct(const char* path, file_replacement& r) {
    r.how = file_replacement::DIRECT;
    r.file = std::fopen(path, "w");
    return r.file != nullptr;
}

}  // namespace

bool file_replace_open(const char* path, file_replacement& r) {
    r.target = resolve_target(path);
    struct stat st;
    bool exists = stat(r.target.c_str(), &st) == 0;
    if (r.target.empty() || (exists && !S_ISREG(st.st_mode))) return open_direct(path, r);
    if (exists && access(r.target.c_str(), W_OK) != 0) return false;
    r.how = file_replacement::UNNAMED;
    int fd = open_unnamed(dir_to_open(r.target));
    if (fd < 0) {
        r.how = file_replacement::NAMED;
        fd = open_named(r.target, r.temp);
    }
    if (fd < 0) return open_direct(path, r);
    fchmod(fd, exists ? (st.st_mode & 07777) : new_file_mode());
    r.file = fdopen(fd, "w");
    if (r.file != nullptr) return true;
    close(fd);
    if (r.how == file_replacement::NAMED) drop_named(r.temp);
    return false;
}

bool file_replace_commit(file_replacement& r, bool ok) {
    if (r.how == file_replacement::DIRECT) return std::fclose(r.file) == 0 && ok;
    ok = ok && std::fflush(r.file) == 0 && fsync(fileno(r.file)) == 0;
    if (r.how == file_replacement::UNNAMED) {
        // The name is given while the file is still open: linkat reaches it through its descriptor.
        ok = ok && name_unnamed(fileno(r.file), r.target);
        ok = std::fclose(r.file) == 0 && ok;
    } else {
        ok = std::fclose(r.file) == 0 && ok;
        if (ok) ok = rename_named(r.temp, r.target);
        else drop_named(r.temp);
    }
    return ok && sync_dir(r.target);
}

void file_replace_abandon() {
    if (temp_pending) unlink(pending_temp);
}
