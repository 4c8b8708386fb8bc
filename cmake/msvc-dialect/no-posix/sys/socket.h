/* Visual C++ has no <sys/socket.h>: code that includes it does not build there. */
#error "<sys/socket.h> is POSIX; Visual C++ has no such header"
