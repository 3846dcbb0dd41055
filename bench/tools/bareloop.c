/* The bare loop of the whole-team profile: registers with the server as a
 * player of team "bare" and then only waits as an agent does, doing no work.
 * Usage: bareloop [host [port [send] [untilinput]]]; ends at "quit" on stdin or after 5 s without input.
 * With "send" it sends "(turn_neck 0)" in every served slot (to the port the
 * server answers from), so that the server's arrival times can be compared.
 * Without "untilinput" it waits as the agents did until they learned to wait
 * for input alone while no slot is due: 1 ms at a time in every state.
 * SIGUSR1 starts and then ends a measurement: how late each slot is served after
 * its nominal moment (0, 33.333, 66.666 ms after the body message), printed then. */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static void sleepmicros(long micros) {
  struct timespec pause = {micros / 1000000, (micros % 1000000) * 1000};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

/* Lateness histogram per slot, in 10 us bins up to 20 ms (the last bin holds the rest). */
enum { Bins = 2000 };
static long histogram[3][Bins];
static volatile sig_atomic_t measure = 0;

static void onsignal(int sig) {
  (void)sig;
  measure++;
}

static double percentile(const long* h, long count, double p) {
  long rank = (long)((count - 1) * p + 0.5), seen = 0;
  for (int b = 0; b < Bins; b++)
    if ((seen += h[b]) > rank) return b * 0.01;
  return Bins * 0.01;
}

static void report(void) {
  static long all[Bins];
  long total = 0;
  for (int s = 0; s < 3; s++) {
    long count = 0;
    for (int b = 0; b < Bins; b++) count += histogram[s][b], all[b] += histogram[s][b];
    total += count;
    if (count)
      printf("bare slot %d: %ld slots, late median %.2f ms, p99 %.2f ms\n", s + 1, count,
             percentile(histogram[s], count, 0.5), percentile(histogram[s], count, 0.99));
  }
  if (total)
    printf("bare all slots: %ld slots, late median %.2f ms, p99 %.2f ms\n", total, percentile(all, total, 0.5),
           percentile(all, total, 0.99));
  fflush(stdout);
}

int main(int argc, char** argv) {
  const char* host = argc > 1 ? argv[1] : "127.0.0.1";
  int port = argc > 2 ? atoi(argv[2]) : 6000;
  int send = 0, untilinput = 0;
  for (int i = 3; i < argc; i++) {
    if (strcmp(argv[i], "send") == 0)
      send = 1;
    else if (strcmp(argv[i], "untilinput") == 0)
      untilinput = 1;
  }
  struct addrinfo hints = {0}, *found = NULL;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  if (getaddrinfo(host, NULL, &hints, &found) != 0 || !found) {
    fprintf(stderr, "bareloop: cannot find %s\n", host);
    return 1;
  }
  struct sockaddr_in server = *(struct sockaddr_in*)found->ai_addr;
  server.sin_port = htons((unsigned short)port);
  freeaddrinfo(found);

  struct sigaction action = {0};
  action.sa_handler = onsignal;
  sigaction(SIGUSR1, &action, NULL);

  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
  struct sockaddr_in local = {0};
  local.sin_family = AF_INET;
  if (sock < 0 || bind(sock, (struct sockaddr*)&local, sizeof local) < 0) {
    perror("bareloop: socket");
    return 1;
  }
  static const char init[] = "(init bare(version 6.02))";
  sendto(sock, init, sizeof init - 1, 0, (struct sockaddr*)&server, sizeof server);

  /* The agent's waits: 1 ms readiness waits on the console and the socket
   * (with "untilinput" only while a slot is due, otherwise up to 5 s), and
   * after a body message the sleeps after send slots 1 and 2. */
  static const long Last[] = {33332, 66665, 99998}, Wake[] = {33333, 66666, 0};
  int consoleopen = 1, slot = 0, idle = 0;
  long sensens = 0;
  char buffer[2048];
  for (;;) {
    if (measure == 2) {
      report();
      measure = 3;
    }
    fd_set ready;
    FD_ZERO(&ready);
    if (consoleopen) FD_SET(0, &ready);
    FD_SET(sock, &ready);
    const int due = slot >= 1 && slot <= 3;
    struct timeval wait = {untilinput && !due ? 5 : 0, untilinput && !due ? 0 : 1000};
    int n = select(sock + 1, &ready, NULL, NULL, &wait);
    if (n < 0) continue;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (n == 0) {
      if (!due && untilinput) return 0;
      if (++idle > 5000) return 0; /* about 5 s without any input: the game is over */
      if (slot < 1 || slot > 3) continue;
      long e = now.tv_nsec / 1000 - sensens / 1000;
      if (e < 0) e += 1000000;
      if (measure == 1) {
        long bin = (e - (slot == 1 ? 0 : Wake[slot - 2])) / 10;
        histogram[slot - 1][bin < 0 ? 0 : bin >= Bins ? Bins - 1 : bin]++;
      }
      if (e <= Last[slot - 1] && send) {
        static const char neck[] = "(turn_neck 0)";
        sendto(sock, neck, sizeof neck - 1, 0, (struct sockaddr*)&server, sizeof server);
      }
      if (e <= Last[slot - 1] && Wake[slot - 1]) sleepmicros(Wake[slot - 1] - e);
      slot++;
      continue;
    }
    idle = 0;
    if (consoleopen && FD_ISSET(0, &ready)) {
      ssize_t got = read(0, buffer, sizeof buffer - 1);
      if (got <= 0)
        consoleopen = 0;
      else if (got >= 4 && memcmp(buffer, "quit", 4) == 0)
        return 0;
      continue;
    }
    struct sockaddr_in from;
    socklen_t fromlen = sizeof from;
    ssize_t got = recvfrom(sock, buffer, sizeof buffer - 1, 0, (struct sockaddr*)&from, &fromlen);
    if (got >= 0) server.sin_port = from.sin_port;
    if (got >= 11 && memcmp(buffer, "(sense_body", 11) == 0) {
      slot = 1;
      sensens = now.tv_nsec;
    }
  }
}
