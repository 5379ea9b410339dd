/* The Squish rows of `make bench`: ravlen's scan of a Squish netmail base
 * against the floor of its work, side by side in one run.
 *
 *   squish_floors RAVLEN_BINARY     builds the bases in a scratch folder,
 *                                   runs everything and prints the rows
 *   squish_floors --read STEM       floor: read the .sqi once, then each
 *                                   frame's header (frame header and
 *                                   message header, 266 bytes) once
 *   squish_floors --durable STEM N  floor: the read floor, then for N
 *                                   help requests the Squish write sequence
 *                                   with the program's flushes (the reply's
 *                                   frame, index
 *                                   record, link and base header; the
 *                                   request's unlink, index, header, free
 *                                   frame and free chain), paced one
 *                                   request a hundredth of a second
 *   squish_floors --make NODE M R   makes a node of M messages, R of them
 *                                   help requests, for profiling
 *
 * Every program runs as a child process on a warm page cache, ravlen and
 * its floor in turns (alternating repetitions, after one that warms the
 * cache); a row gives the median of the repetitions with the best beside
 * it, and its ratio is one of medians. Bases: 2,000 and 20,000 ordinary
 * netmail messages, with 10 help requests among them and without. Where
 * valgrind is installed, callgrind counts ravlen's instructions a header
 * too: a scan with no request, less the scan of an empty base, divided by
 * the messages.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define BENCH_NAME "squish_floors"
#include "bench_util.h"

static void put_u16(struct buf *b, unsigned v) {
  unsigned char c[2] = {(unsigned char)v, (unsigned char)(v >> 8)};
  put(b, c, 2);
}
static void put_field(struct buf *b, const char *s, size_t width) {
  char f[80] = {0};
  size_t n = strlen(s);
  memcpy(f, s, n < width - 1 ? n : width - 1);
  put(b, f, width);
}
static uint32_t get_u32(const unsigned char *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint32_t name_hash(const char *s) {
  uint32_t h = 0;
  for (; *s; ++s) {
    unsigned c = (unsigned char)*s;
    if (c >= 'A' && c <= 'Z') c += 32;
    h = (h << 4) + c;
    uint32_t g = h & 0xF0000000u;
    if (g) h |= g | (g >> 24);
  }
  return h & 0x7FFFFFFFu;
}

/* A Squish base of `messages` netmail messages as hpt tosses them, every
 * (messages / requests)-th a help request to RAVLEN from another point. */
static void make_base(const char *stem, int messages, int requests) {
  struct buf sqd = {0}, sqi = {0}, body = {0};
  for (int i = 0; i < 256; ++i) put(&sqd, "", 1);
  int every = requests > 0 ? messages / requests : messages + 1, made = 0;
  uint32_t prev = 0;
  for (int n = 1; n <= messages; ++n) {
    int request = n % every == 0 && made < requests;
    int point = request ? 2 * made + 1 : 3;
    char from[32], ctrl[160], text[128];
    snprintf(from, sizeof from, request ? "Point %d" : "Joe Point", point);
    const char *to = request ? "RAVLEN" : "SysOp";
    body.n = 0;
    put_u32(&body, 0x00020001u);
    put_field(&body, from, 36);
    put_field(&body, to, 36);
    put_field(&body, request ? "help" : "Hello there", 72);
    unsigned orig[4] = {2, 5020, 1042, (unsigned)point}, dest[4] = {2, 5020, 1042, 0};
    for (int k = 0; k < 4; ++k) put_u16(&body, orig[k]);
    for (int k = 0; k < 4; ++k) put_u16(&body, dest[k]);
    put_u32(&body, 0x42345e22u);
    put_u32(&body, 0x42345e22u);
    put_u16(&body, 0);
    for (int k = 0; k < 10; ++k) put_u32(&body, 0);
    put_u32(&body, (uint32_t)n);
    put_field(&body, "02 Jan 27  08:17:41", 20);
    int clen = snprintf(ctrl, sizeof ctrl, "\1INTL 2:5020/1042 2:5020/1042\1FMPT %d\1MSGID: 2:5020/1042.%d %08x\1PID: hpt",
                        point, point, n);
    put(&body, ctrl, (size_t)clen + 1);
    int tlen = snprintf(text, sizeof text, "Hello,\rthis is message %d, an ordinary one.\r--- tosser\r", n);
    put(&body, text, (size_t)tlen);
    uint32_t at = (uint32_t)sqd.n;
    if (prev != 0) memcpy(sqd.p + prev + 4, &at, 4); /* little-endian hosts only */
    put_u32(&sqd, 0xAFAE4453u);
    put_u32(&sqd, 0);
    put_u32(&sqd, prev);
    put_u32(&sqd, (uint32_t)body.n);
    put_u32(&sqd, (uint32_t)body.n);
    put_u32(&sqd, (uint32_t)clen + 1);
    put_u32(&sqd, 0);
    put(&sqd, body.p, body.n);
    put_u32(&sqi, at);
    put_u32(&sqi, (uint32_t)n);
    put_u32(&sqi, name_hash(to));
    prev = at;
    made += request;
  }
  struct buf h = {0};
  put_u16(&h, 256);
  put_u16(&h, 0);
  put_u32(&h, (uint32_t)messages);
  put_u32(&h, (uint32_t)messages);
  put_u32(&h, 0);
  put_u32(&h, 0);
  put_u32(&h, (uint32_t)messages + 1);
  for (int i = 0; i < 80; ++i) put(&h, "", 1);
  put_u32(&h, messages > 0 ? 256 : 0);
  put_u32(&h, prev);
  put_u32(&h, 0);
  put_u32(&h, 0);
  put_u32(&h, (uint32_t)sqd.n);
  put_u32(&h, 0);
  put_u16(&h, 0);
  put_u16(&h, 28);
  memcpy(sqd.p, h.p, h.n);
  char *p = str("%s.sqd", stem);
  write_file(p, sqd.p, sqd.n);
  free(p);
  p = str("%s.sqi", stem);
  write_file(p, sqi.p, sqi.n);
  free(p);
  free(sqd.p);
  free(sqi.p);
  free(body.p);
  free(h.p);
}

static void make_node(const char *node, int messages, int requests) {
  if (mkdir(node, 0755) != 0) die(node);
  char *netmail = str("%s/netmail", node);
  if (mkdir(netmail, 0755) != 0) die(netmail);
  struct buf b = {0};
  const char *seg = "Boss,2:5020/1042,Node,Moscow,Sysop,7-095-111-1111,33600,CM,XA\r\n;A The points\r\n";
  put(&b, seg, strlen(seg));
  char *p = str("%s/pnt.seg", node);
  write_file(p, b.p, b.n);
  free(p);
  char *cfg = str("ADDRESS 2:5020/1042\r\nMAIL %s/base\r\nMAILTYPE SQUISH\r\nPNTSEG %s/pnt.seg\r\nTEMPLATE_PATH %s\r\n"
                  "ERRORSLIST errors.lst\r\nGOODTEMPLATE good.tpl\r\nBADTEMPLATE bad.tpl\r\n"
                  "HELPTEMPLATE good.tpl\r\nDELETETEMPLATE good.tpl\r\nPHONE 7-095\r\nPHONENUM 11\r\n"
                  "SPEED 9600 33600\r\nFLAGS CM XA V32B V32 V22\r\n",
                  netmail, node, node);
  p = str("%s/ravlen.cfg", node);
  write_file(p, cfg, strlen(cfg));
  free(p);
  free(cfg);
  const char *errors =
      "Wrong node\r\nNo password\r\nBad password\r\nNo point string\r\nToo few fields\r\n"
      "Bad point number\r\nBad phone\r\nBad speed\r\nBad flag\r\nBad character\r\n";
  p = str("%s/errors.lst", node);
  write_file(p, errors, strlen(errors));
  free(p);
  p = str("%s/good.tpl", node);
  write_file(p, "Done, @POINT:\r\n@STRING\r\n", 24);
  free(p);
  p = str("%s/bad.tpl", node);
  write_file(p, "Sorry @POINT: @ERROR\r\n", 22);
  free(p);
  char *stem = str("%s/base", netmail);
  make_base(stem, messages, requests);
  free(stem);
  free(netmail);
  free(b.p);
}

/* ------------------------------------------------------------ the floors */

/* The .sqi whole, then each indexed frame's two headers in one read; the
 * offsets of the requests (To "RAVLEN") go to *requests. */
static int read_floor(const char *stem, uint32_t *requests, int cap) {
  char *p = str("%s.sqi", stem);
  int ifd = open(p, O_RDONLY);
  if (ifd < 0) die(p);
  struct stat st;
  if (fstat(ifd, &st) != 0) die(p);
  unsigned char *index = malloc((size_t)st.st_size + 1);
  if (read(ifd, index, (size_t)st.st_size) != st.st_size) die(p);
  close(ifd);
  free(p);
  p = str("%s.sqd", stem);
  int dfd = open(p, O_RDONLY);
  if (dfd < 0) die(p);
  free(p);
  unsigned char hdr[266];
  if (pread(dfd, hdr, 256, 0) != 256) die("base header");
  uint32_t count = get_u32(hdr + 4);
  int found = 0;
  for (uint32_t i = 0; i < count && 12u * i + 12 <= (uint64_t)st.st_size; ++i) {
    uint32_t at = get_u32(index + 12 * i);
    if (pread(dfd, hdr, sizeof hdr, at) != (ssize_t)sizeof hdr) die("frame");
    if (strcmp((const char *)hdr + 28 + 40, "RAVLEN") == 0 && found < cap) requests[found++] = at;
  }
  close(dfd);
  free(index);
  return found;
}

static int floor_read(const char *stem) {
  uint32_t requests[64];
  printf("%d\n", read_floor(stem, requests, 64));
  return 0;
}

static void pwrite_sync(int fd, const void *data, size_t n, off_t at) {
  if (pwrite(fd, data, n, at) != (ssize_t)n) die("pwrite");
  if (fdatasync(fd) != 0) die("fdatasync");
}

static int floor_durable(const char *stem, int n, int update) {
  uint32_t requests[64];
  int found = read_floor(stem, requests, 64);
  if (found < n) n = found;
  char *p = str("%s.sqd", stem);
  int dfd = open(p, O_RDWR);
  if (dfd < 0) die(p);
  free(p);
  p = str("%s.sqi", stem);
  int ifd = open(p, O_RDWR);
  if (ifd < 0) die(p);
  free(p);
  char *seg = str("%s.seg", stem), *tmp = str("%s.se", stem);
  char *folder = strdup(stem);
  *strrchr(folder, '/') = 0;
  int nfd = open(folder, O_RDONLY | O_DIRECTORY);
  if (nfd < 0) die(folder);
  unsigned char base[256], frame[28], reply[400];
  memset(reply, 'r', sizeof reply);
  struct stat st;
  if (fstat(ifd, &st) != 0) die("sqi");
  size_t index_size = (size_t)st.st_size;
  char *tail = calloc(index_size + 12, 1);
  const double start = now_s();
  for (int i = 0; i < n; ++i) {
    /* One request a hundredth of a second at most, as the MSGID serial
     * paces the program. */
    double wait = start + i * 0.01 - now_s();
    if (wait > 0) {
      struct timespec pace = {0, (long)(wait * 1e9)};
      nanosleep(&pace, NULL);
    }
    if (update) {
      /* The segment, rewritten and renamed over the old one. */
      int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) die(tmp);
      if (write(fd, reply, 200) != 200 || fsync(fd) != 0) die(tmp);
      close(fd);
      if (rename(tmp, seg) != 0 || fsync(nfd) != 0) die(seg);
    }
    /* The reply: frame, index record, link, base header, each flushed. */
    if (pread(dfd, base, 256, 0) != 256) die("base");
    uint32_t end = get_u32(base + 120), count = get_u32(base + 4), last = get_u32(base + 108);
    pwrite_sync(dfd, reply, sizeof reply, end);
    pwrite_sync(ifd, reply, 12, (off_t)count * 12);
    pwrite_sync(dfd, &end, 4, last + 4);
    uint32_t new_end = end + (uint32_t)sizeof reply, new_count = count + 1;
    memcpy(base + 4, &new_count, 4);
    memcpy(base + 120, &new_end, 4);
    pwrite_sync(dfd, base, 256, 0);
    /* The request: neighbours, index tail, header, free frame, free chain. */
    uint32_t at = requests[i];
    if (pread(dfd, frame, 28, at) != 28) die("frame");
    uint32_t next = get_u32(frame + 4), prev = get_u32(frame + 8);
    if (prev) pwrite_sync(dfd, &next, 4, prev + 4);
    if (next) pwrite_sync(dfd, &prev, 4, next + 4 + 4);
    if (pread(ifd, tail, index_size, 0) < 0) die("sqi");
    pwrite_sync(ifd, tail, index_size / 2, (off_t)(index_size / 2));
    pwrite_sync(dfd, base, 256, 0);
    pwrite_sync(dfd, frame, 28, at);
    pwrite_sync(dfd, base, 256, 0);
  }
  printf("%d\n", n);
  return 0;
}

/* ------------------------------------------------------------ running */

struct run {
  double wall;
  int code;
};

static struct run run_child(char *const argv[], const char *out_path) {
  struct run r = {0, -1};
  double start = now_s();
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    int fd = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) die("waitpid");
  r.wall = now_s() - start;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

static char *self_path;

/* The instructions of `ravlen Scan` on a fresh copy of the node
 * (callgrind's count); -1 without valgrind. */
static double scan_instructions(const char *ravlen, const char *base_node) {
  const char *vg = valgrind_path();
  if (vg == NULL) return -1;
  char *node = str("%s-callgrind", base_node);
  char *cmd = str("rm -rf '%s' && cp -a '%s' '%s' && sed -i 's#%s#%s#g' '%s/ravlen.cfg'", node, base_node, node,
                  base_node, node, node);
  if (system(cmd) != 0) die("cp");
  free(cmd);
  char *cfg = str("-Cfg%s/ravlen.cfg", node), *out = str("%s.console", node);
  char *args[] = {(char *)vg, "--tool=callgrind", "--callgrind-out-file=/dev/null", (char *)ravlen, "Scan", cfg, NULL};
  run_child(args, out);
  double count = -1;
  FILE *f = fopen(out, "rb");
  if (f != NULL) {
    char line[512];
    while (fgets(line, sizeof line, f) != NULL) {
      char *at = strstr(line, "Collected : ");
      if (at != NULL) count = atof(at + strlen("Collected : "));
    }
    fclose(f);
  }
  free(cfg);
  free(out);
  free(node);
  return count;
}

int main(int argc, char **argv) {
  self_path = argv[0];
  if (argc == 3 && strcmp(argv[1], "--read") == 0) return floor_read(argv[2]);
  if (argc == 4 && strcmp(argv[1], "--durable") == 0) return floor_durable(argv[2], atoi(argv[3]), 0);
  if (argc == 5 && strcmp(argv[1], "--make") == 0) {
    make_node(argv[2], atoi(argv[3]), atoi(argv[4]));
    return 0;
  }
  if (argc != 2) {
    fprintf(stderr, "usage: squish_floors RAVLEN_BINARY | --read STEM | --durable STEM N\n");
    return 2;
  }
  const char *ravlen = argv[1];
  char scratch[] = "/tmp/squish-floors-XXXXXX";
  if (mkdtemp(scratch) == NULL) die("mkdtemp");
  const int sizes[2] = {2000, 20000}, kTimes = 7, kRequests = 10;
  printf("%-46s %12s %34s %7s %s\n", "scenario", "ravlen", "floor", "ratio", "goal");
  int failed = 0;
  double per_header[2] = {-1, -1};
  char *empty_node = str("%s/sq0", scratch);
  make_node(empty_node, 0, 0);
  const double empty_count = scan_instructions(ravlen, empty_node);
  for (int s = 0; s < 2; ++s) {
    for (int with = 1; with >= 0; --with) {
      char *base_node = str("%s/sq%d-%d", scratch, sizes[s], with);
      make_node(base_node, sizes[s], with ? kRequests : 0);
      double runs[64], floors[64];
      int n = 0;
      for (int i = 0; i <= kTimes; ++i) {
        char *node = str("%s-run%d", base_node, i);
        char *cmd = str("cp -a '%s' '%s' && sed -i 's#%s#%s#g' '%s/ravlen.cfg'", base_node, node, base_node, node, node);
        if (system(cmd) != 0) die("cp");
        free(cmd);
        char *cfg = str("-Cfg%s/ravlen.cfg", node), *out = str("%s.console", node);
        char *rargv[] = {(char *)ravlen, "Scan", cfg, NULL};
        struct run r = run_child(rargv, out);
        if ((r.code != 0 && r.code != 1) || !console_has(out, with ? "10 request(s) processed" : "0 request(s) processed")) {
          fprintf(stderr, "squish_floors: ravlen in %s exited %d (see %s)\n", node, r.code, out);
          exit(2);
        }
        /* The floor on another fresh copy, so that it changes a base as
         * ravlen found it. */
        char *fnode = str("%s-floor%d", base_node, i);
        cmd = str("cp -a '%s' '%s'", base_node, fnode);
        if (system(cmd) != 0) die("cp");
        free(cmd);
        char *stem = str("%s/netmail/base", fnode), *count = str("%d", kRequests);
        char *fargv_read[] = {self_path, "--read", stem, NULL};
        char *fargv_durable[] = {self_path, "--durable", stem, count, NULL};
        struct run f = run_child(with ? fargv_durable : fargv_read, out);
        if (i > 0) { /* the first run warms the cache */
          runs[n] = r.wall;
          floors[n] = f.wall;
          ++n;
        }
        free(stem);
        free(count);
        free(fnode);
        free(cfg);
        free(out);
        free(node);
      }
      char scenario[80], measured[48], floor_text[80];
      snprintf(scenario, sizeof scenario, "Squish scan, %d messages, %s", sizes[s], with ? "10 help requests" : "no request");
      snprintf(measured, sizeof measured, "%.2f ms (best %.2f)", median_of(runs, n) * 1000,
               best_in(runs, n) * 1000);
      snprintf(floor_text, sizeof floor_text, "%s %.2f ms (best %.2f)",
               with ? ".sqi + headers + durable writes" : ".sqi + headers", median_of(floors, n) * 1000,
               best_in(floors, n) * 1000);
      double ratio = median_of(runs, n) / median_of(floors, n);
      if (!with && empty_count >= 0) {
        const double count = scan_instructions(ravlen, base_node);
        if (count >= 0) per_header[s] = (count - empty_count) / sizes[s];
      }
      printf("%-46s %12s %34s %6.2fx <= 1.3x %s\n", scenario, measured, floor_text, ratio, ratio <= 1.3 ? "ok" : "MISSED");
      failed |= ratio > 1.3;
      free(base_node);
    }
  }
  for (int s = 0; s < 2; ++s) {
    char scenario[80];
    snprintf(scenario, sizeof scenario, "instructions a header, Squish scan of %d", sizes[s]);
    if (per_header[s] < 0) {
      printf("%-46s %12s %34s %7s <= 250 -\n", scenario, "no valgrind", "", "");
      continue;
    }
    printf("%-46s %12.0f %34s %7s <= 250 %s\n", scenario, per_header[s], "", "", per_header[s] <= 250 ? "ok" : "MISSED");
  }
  free(empty_node);
  char *cmd = str("rm -rf '%s'", scratch);
  if (system(cmd) != 0) die("rm");
  free(cmd);
  return 0;
}
