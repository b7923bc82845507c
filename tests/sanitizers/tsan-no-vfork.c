// Preloaded into test runs under ThreadSanitizer only (see docs/HACKING.md): QProcess starts its
// children with glibc's clone(CLONE_VM | CLONE_VFORK | CLONE_PIDFD), which GCC 12's
// ThreadSanitizer does not intercept, so the child runs the sanitizer's interceptors on the
// parent's memory and the parent later reports races that are none. Such a clone is made a
// fork() here, which the sanitizer handles; the child still only runs until its exec.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  va_list ap;
  va_start(ap, arg);
  pid_t* parentTid = va_arg(ap, pid_t*);
  void* tls = va_arg(ap, void*);
  pid_t* childTid = va_arg(ap, pid_t*);
  va_end(ap);
  if ((flags & (CLONE_VM | CLONE_VFORK)) == (CLONE_VM | CLONE_VFORK)) {
    const pid_t pid = fork();
    if (pid == 0) _exit(fn(arg));
    if (pid < 0) return -1;
    if (flags & CLONE_PIDFD) {
      const long fd = syscall(SYS_pidfd_open, pid, 0);
      if (fd < 0) return -1;
      *(int*)parentTid = (int)fd;
    }
    return pid;
  }
  static int (*real)(int (*)(void*), void*, int, void*, ...);
  if (!real) real = (int (*)(int (*)(void*), void*, int, void*, ...))dlsym(RTLD_NEXT, "clone");
  return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
