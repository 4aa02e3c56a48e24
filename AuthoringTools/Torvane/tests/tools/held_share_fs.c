// A file system for tests that stands in for a network share: every call passes through to
// a backing folder, and the share stops answering while a flag file exists in a control
// folder. While CONTROL/hold-lookups exists, every look at a name (getattr, access, readlink,
// opendir, readdir, open) waits; while CONTROL/hold-writes exists, every change (create,
// write, fsync, rename, unlink, mkdir, rmdir, truncate, chmod, utimens) waits. The root
// answers its getattr always, so that mounting and unmounting never wait. While a call
// waits, CONTROL/waiting names it ("lookup /path" or "write /path"); the file goes once no
// call waits.
//
// usage: held_share_fs BACKING CONTROL MOUNTPOINT   (stays in the foreground)
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

// A path in the backing or control folder: that folder's path and a path of the share.
#define LONG_PATH (2 * PATH_MAX + 2)

static char backing[PATH_MAX];
static char control[PATH_MAX];
static pthread_mutex_t waiting_lock = PTHREAD_MUTEX_INITIALIZER;
static int waiting_calls = 0;

static void control_path(char* out, const char* name)
{
    snprintf(out, LONG_PATH, "%s/%s", control, name);
}

// CONTROL/waiting, written beside and renamed over, so that a reader never sees half of it.
static void write_waiting(const char* kind, const char* path)
{
    char target[LONG_PATH], beside[LONG_PATH];
    control_path(target, "waiting");
    control_path(beside, ".waiting.new");
    FILE* file = fopen(beside, "w");
    if (file == NULL)
        return;
    const int written = fprintf(file, "%s %s\n", kind, path);
    if (fclose(file) == 0 && written > 0)
        rename(beside, target);
}

// Waits while CONTROL/flag exists; the call is named in CONTROL/waiting meanwhile.
static void wait_while(const char* flag, const char* kind, const char* path)
{
    char flag_path[LONG_PATH];
    control_path(flag_path, flag);
    if (access(flag_path, F_OK) != 0)
        return;
    pthread_mutex_lock(&waiting_lock);
    ++waiting_calls;
    write_waiting(kind, path);
    pthread_mutex_unlock(&waiting_lock);
    while (access(flag_path, F_OK) == 0)
        usleep(20000);
    pthread_mutex_lock(&waiting_lock);
    if (--waiting_calls == 0) {
        char waiting[LONG_PATH];
        control_path(waiting, "waiting");
        unlink(waiting);
    }
    pthread_mutex_unlock(&waiting_lock);
}

static void lookup(const char* path) { wait_while("hold-lookups", "lookup", path); }
static void change(const char* path) { wait_while("hold-writes", "write", path); }

static void backing_path(char* out, const char* path)
{
    snprintf(out, LONG_PATH, "%s%s", backing, path);
}

static int result(int r) { return r == 0 ? 0 : -errno; }

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    (void)fi;
    if (strcmp(path, "/") != 0)
        lookup(path);
    char p[LONG_PATH];
    backing_path(p, path);
    return result(lstat(p, st));
}

static int fs_access(const char* path, int mask)
{
    lookup(path);
    char p[LONG_PATH];
    backing_path(p, path);
    return result(access(p, mask));
}

static int fs_readlink(const char* path, char* buf, size_t size)
{
    lookup(path);
    char p[LONG_PATH];
    backing_path(p, path);
    const ssize_t n = readlink(p, buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

static int fs_opendir(const char* path, struct fuse_file_info* fi)
{
    lookup(path);
    char p[LONG_PATH];
    backing_path(p, path);
    DIR* d = opendir(p);
    if (d == NULL)
        return -errno;
    fi->fh = (uint64_t)(uintptr_t)d;
    return 0;
}

static int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags)
{
    (void)off;
    (void)flags;
    lookup(path);
    DIR* d = (DIR*)(uintptr_t)fi->fh;
    rewinddir(d);
    struct dirent* e;
    while ((e = readdir(d)) != NULL)
        if (fill(buf, e->d_name, NULL, 0, 0) != 0)
            break;
    return 0;
}

static int fs_releasedir(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    closedir((DIR*)(uintptr_t)fi->fh);
    return 0;
}

static int fs_open(const char* path, struct fuse_file_info* fi)
{
    lookup(path);
    if (fi->flags & (O_TRUNC | O_WRONLY | O_RDWR))
        change(path);
    char p[LONG_PATH];
    backing_path(p, path);
    const int fd = open(p, fi->flags & ~O_CREAT);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int fs_create(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    change(path);
    char p[LONG_PATH];
    backing_path(p, path);
    const int fd = open(p, fi->flags | O_CREAT, mode);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int fs_read(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info* fi)
{
    (void)path;
    const ssize_t n = pread((int)fi->fh, buf, size, off);
    return n < 0 ? -errno : (int)n;
}

static int fs_write(const char* path, const char* buf, size_t size, off_t off, struct fuse_file_info* fi)
{
    change(path);
    const ssize_t n = pwrite((int)fi->fh, buf, size, off);
    return n < 0 ? -errno : (int)n;
}

static int fs_release(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int fs_fsync(const char* path, int data_only, struct fuse_file_info* fi)
{
    change(path);
    return result(data_only ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int fs_rename(const char* from, const char* to, unsigned int flags)
{
    if (flags != 0)
        return -EINVAL;
    change(to);
    char a[LONG_PATH], b[LONG_PATH];
    backing_path(a, from);
    backing_path(b, to);
    return result(rename(a, b));
}

// A removal of the name (unlink or rmdir) in the backing folder, once changes answer.
static int removed(const char* path, int (*remove_name)(const char*))
{
    change(path);
    char p[LONG_PATH];
    backing_path(p, path);
    return result(remove_name(p));
}

static int fs_unlink(const char* path) { return removed(path, unlink); }

static int fs_mkdir(const char* path, mode_t mode)
{
    change(path);
    char p[LONG_PATH];
    backing_path(p, path);
    return result(mkdir(p, mode));
}

static int fs_rmdir(const char* path) { return removed(path, rmdir); }

static int fs_truncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    change(path);
    if (fi != NULL)
        return result(ftruncate((int)fi->fh, size));
    char p[LONG_PATH];
    backing_path(p, path);
    return result(truncate(p, size));
}

static int fs_chmod(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    (void)fi;
    change(path);
    char p[LONG_PATH];
    backing_path(p, path);
    return result(chmod(p, mode));
}

static int fs_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi)
{
    (void)fi;
    change(path);
    char p[LONG_PATH];
    backing_path(p, path);
    return result(utimensat(AT_FDCWD, p, tv, AT_SYMLINK_NOFOLLOW));
}

static int fs_statfs(const char* path, struct statvfs* st)
{
    (void)path;
    return result(statvfs(backing, st));
}

static const struct fuse_operations operations = {
    .getattr = fs_getattr,
    .readlink = fs_readlink,
    .mkdir = fs_mkdir,
    .unlink = fs_unlink,
    .rmdir = fs_rmdir,
    .rename = fs_rename,
    .chmod = fs_chmod,
    .truncate = fs_truncate,
    .open = fs_open,
    .read = fs_read,
    .write = fs_write,
    .statfs = fs_statfs,
    .release = fs_release,
    .fsync = fs_fsync,
    .opendir = fs_opendir,
    .readdir = fs_readdir,
    .releasedir = fs_releasedir,
    .access = fs_access,
    .create = fs_create,
    .utimens = fs_utimens,
};

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s BACKING CONTROL MOUNTPOINT\n", argv[0]);
        return 2;
    }
    if (realpath(argv[1], backing) == NULL || realpath(argv[2], control) == NULL) {
        perror("held_share_fs");
        return 2;
    }
    // No caching by the kernel: every look reaches this program, so that a hold holds it.
    char* fuse_arguments[] = {argv[0], argv[3], "-f", "-o",
                              "attr_timeout=0,entry_timeout=0,negative_timeout=0,fsname=held_share", NULL};
    return fuse_main(5, fuse_arguments, &operations, NULL);
}
