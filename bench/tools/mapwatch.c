/* Prints the wall-clock time (milliseconds since the epoch) at which the
 * first top-level window is mapped on the display, then exits. Started just
 * before the program under test.
 */
#include <X11/Xlib.h>
#include <stdio.h>
#include <sys/time.h>

int main(void) {
  Display *display = XOpenDisplay(NULL);
  if (!display) return 1;
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  puts("ready");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && !event.xmap.override_redirect) {
      struct timeval now;
      gettimeofday(&now, NULL);
      printf("%.3f\n", now.tv_sec * 1000.0 + now.tv_usec / 1000.0);
      return 0;
    }
  }
}
