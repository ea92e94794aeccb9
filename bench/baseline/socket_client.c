/* The floor of a second launch: a bare C program that connects to the
 * running instance's socket, writes a launch message and exits, loading
 * nothing but the C library. make bench times the program's launcher
 * against it. Usage: socket_client SOCKET_PATH */
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) return 1;
  char directory[4096];
  if (!getcwd(directory, sizeof directory)) directory[0] = 0;
  size_t length = strlen(directory);
  write(fd, directory, length);
  write(fd, "\0\0", 2);
  write(fd, argv[0], strlen(argv[0]));
  close(fd);
  return 0;
}
