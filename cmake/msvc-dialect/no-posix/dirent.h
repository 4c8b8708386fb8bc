/* Visual C++ has no <dirent.h>: code that includes it does not build there. */
#error "<dirent.h> is POSIX; Visual C++ has no such header"
