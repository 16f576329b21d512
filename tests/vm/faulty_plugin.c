/* nbdkit-faulty-plugin: an image file served with failing, slow, healing and
 * never-answering sectors, and a log of every request.
 *
 *   nbdkit -U SOCKET -f nbdkit-faulty-plugin.so file=IMAGE [sector-size=512]
 *          [bad=FIRST[-LAST]] [weak=FIRST[-LAST][:WRITES]] [slow=FIRST[-LAST]:MS]
 *          [hold=FIRST[-LAST]] [release=FILE] [log=FILE]
 *
 * Sector numbers count in sector-size bytes (512 or 4096: the guest's logical
 * sector) and ranges are inclusive; every key but file may be given again.
 *   bad   reads fail with EIO, always; writes succeed and the sector stays bad
 *   weak  reads fail with EIO until the sector has been written WRITES times
 *         (default 1), then read as written
 *   slow  a read that touches the range answers MS milliseconds late
 *   hold  a read that touches the range does not answer until the file
 *         `release` is touched (its time of change is later than the read's
 *         arrival; never, without release=), then fails with EIO; a later
 *         read there is held again. nbdkit stopping (SIGTERM) fails it too
 * A read fails as a whole when any sector of it is bad, weak or held, as a
 * drive's multi-sector command does; writes always reach the image.
 * log: one line per request, written when it is answered (a held read is
 * logged when it arrives, with result "held"):
 *   R|W|F FIRST COUNT MICROSECONDS ok|EIO|held
 * FIRST and COUNT in sectors (0 0 for a flush). Reading this file gives the
 * requests per sector.
 */
#define NBDKIT_API_VERSION 2
#include <nbdkit-plugin.h>

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define THREAD_MODEL NBDKIT_THREAD_MODEL_PARALLEL

enum kind { BAD, WEAK, SLOW, HOLD };

struct range {
  enum kind kind;
  uint64_t first, last;
  unsigned value;      /* WEAK: writes to heal; SLOW: milliseconds */
  unsigned *writes;    /* WEAK: writes seen per sector */
};

static char *image_path;
static char *log_path;
static char *release_path;
static int image_fd = -1;
static FILE *log_file;
static uint64_t sector_size = 512;
static struct range *ranges;
static size_t range_count;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static int parse_range(enum kind kind, const char *value) {
  uint64_t first, last;
  unsigned extra = kind == WEAK ? 1 : 0;
  char *end;
  errno = 0;
  first = strtoull(value, &end, 10);
  last = first;
  if (end == value || errno) goto bad;
  if (*end == '-') {
    const char *from = end + 1;
    last = strtoull(from, &end, 10);
    if (end == from || errno || last < first) goto bad;
  }
  if (*end == ':' && (kind == WEAK || kind == SLOW)) {
    const char *from = end + 1;
    unsigned long n = strtoul(from, &end, 10);
    if (end == from || errno || n > 100000000) goto bad;
    extra = (unsigned)n;
  } else if (kind == SLOW) {
    goto bad;
  }
  if (*end) goto bad;
  struct range *grown = realloc(ranges, (range_count + 1) * sizeof *ranges);
  if (!grown) return -1;
  ranges = grown;
  ranges[range_count] = (struct range){kind, first, last, extra, NULL};
  if (kind == WEAK) {
    if (last - first >= 1u << 24) goto bad;
    ranges[range_count].writes = calloc(last - first + 1, sizeof(unsigned));
    if (!ranges[range_count].writes) return -1;
  }
  range_count++;
  return 0;
bad:
  nbdkit_error("cannot parse range '%s'", value);
  return -1;
}

static int faulty_config(const char *key, const char *value) {
  if (strcmp(key, "file") == 0) {
    free(image_path);
    image_path = nbdkit_realpath(value);
    return image_path ? 0 : -1;
  }
  if (strcmp(key, "log") == 0) {
    free(log_path);
    log_path = strdup(value);
    return log_path ? 0 : -1;
  }
  if (strcmp(key, "release") == 0) {
    free(release_path);
    release_path = strdup(value);
    return release_path ? 0 : -1;
  }
  if (strcmp(key, "sector-size") == 0) {
    sector_size = strtoull(value, NULL, 10);
    if (sector_size != 512 && sector_size != 4096) {
      nbdkit_error("sector-size must be 512 or 4096");
      return -1;
    }
    return 0;
  }
  if (strcmp(key, "bad") == 0) return parse_range(BAD, value);
  if (strcmp(key, "weak") == 0) return parse_range(WEAK, value);
  if (strcmp(key, "slow") == 0) return parse_range(SLOW, value);
  if (strcmp(key, "hold") == 0) return parse_range(HOLD, value);
  nbdkit_error("unknown parameter '%s'", key);
  return -1;
}

static int faulty_config_complete(void) {
  if (!image_path) {
    nbdkit_error("file=IMAGE is required");
    return -1;
  }
  return 0;
}

static int faulty_get_ready(void) {
  image_fd = open(image_path, O_RDWR | O_CLOEXEC);
  if (image_fd < 0) {
    nbdkit_error("open %s: %m", image_path);
    return -1;
  }
  if (log_path) {
    log_file = fopen(log_path, "a");
    if (!log_file) {
      nbdkit_error("open %s: %m", log_path);
      return -1;
    }
    setvbuf(log_file, NULL, _IOLBF, 0);
  }
  return 0;
}

static void faulty_unload(void) {
  for (size_t i = 0; i < range_count; i++) free(ranges[i].writes);
  free(ranges);
  if (log_file) fclose(log_file);
  if (image_fd >= 0) close(image_fd);
  free(image_path);
  free(log_path);
  free(release_path);
}

static void *faulty_open(int readonly) {
  (void)readonly;
  return &image_fd;
}

static int64_t faulty_get_size(void *handle) {
  (void)handle;
  struct stat st;
  if (fstat(image_fd, &st) != 0) {
    nbdkit_error("fstat: %m");
    return -1;
  }
  return st.st_size;
}

static int64_t now_us(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static void log_request(char op, uint64_t first, uint64_t count, int64_t started, const char *result) {
  if (!log_file) return;
  fprintf(log_file, "%c %" PRIu64 " %" PRIu64 " %" PRId64 " %s\n", op, first, count, now_us() - started, result);
}

static int overlaps(const struct range *r, uint64_t first, uint64_t last) {
  return r->first <= last && first <= r->last;
}

/* Whether a weak range still fails somewhere in first..last; caller holds lock. */
static int weak_fails(const struct range *r, uint64_t first, uint64_t last) {
  uint64_t from = first > r->first ? first : r->first;
  uint64_t to = last < r->last ? last : r->last;
  for (uint64_t s = from; s <= to; s++)
    if (r->writes[s - r->first] < r->value) return 1;
  return 0;
}

static struct timespec wall_clock(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

/* The release file was touched after `arrival`. */
static int released(struct timespec arrival) {
  struct stat st;
  if (!release_path || stat(release_path, &st) != 0) return 0;
  return st.st_mtim.tv_sec > arrival.tv_sec ||
         (st.st_mtim.tv_sec == arrival.tv_sec && st.st_mtim.tv_nsec >= arrival.tv_nsec);
}

/* Sleeps while nbdkit runs; false once it is shutting down. */
static int wait_ms(uint64_t ms) {
  return nbdkit_nanosleep(ms / 1000, (ms % 1000) * 1000000) == 0;
}

static int faulty_pread(void *handle, void *buf, uint32_t count, uint64_t offset, uint32_t flags) {
  (void)handle;
  (void)flags;
  const int64_t started = now_us();
  const uint64_t first = offset / sector_size;
  const uint64_t last = (offset + count - 1) / sector_size;
  uint64_t delay = 0;
  int failed = 0, held = 0;
  pthread_mutex_lock(&lock);
  for (size_t i = 0; i < range_count; i++) {
    const struct range *r = &ranges[i];
    if (!overlaps(r, first, last)) continue;
    switch (r->kind) {
      case BAD: failed = 1; break;
      case WEAK: failed |= weak_fails(r, first, last); break;
      case SLOW: delay += r->value; break;
      case HOLD: held = 1; break;
    }
  }
  pthread_mutex_unlock(&lock);
  if (held) {
    const struct timespec arrival = wall_clock();
    log_request('R', first, last - first + 1, started, "held");
    while (!released(arrival) && wait_ms(50)) {
    }
    log_request('R', first, last - first + 1, started, "EIO");
    nbdkit_error("held read at sector %" PRIu64 " fails", first);
    nbdkit_set_error(EIO);
    return -1;
  }
  if (delay && !wait_ms(delay)) failed = 1;
  if (failed) {
    log_request('R', first, last - first + 1, started, "EIO");
    nbdkit_error("read error at sector %" PRIu64, first);
    nbdkit_set_error(EIO);
    return -1;
  }
  ssize_t n = pread(image_fd, buf, count, (off_t)offset);
  if (n != (ssize_t)count) {
    if (n >= 0) memset((char *)buf + n, 0, count - (size_t)n);
    else {
      nbdkit_error("pread: %m");
      return -1;
    }
  }
  log_request('R', first, last - first + 1, started, "ok");
  return 0;
}

static int faulty_pwrite(void *handle, const void *buf, uint32_t count, uint64_t offset, uint32_t flags) {
  (void)handle;
  (void)flags;
  const int64_t started = now_us();
  const uint64_t first = offset / sector_size;
  const uint64_t last = (offset + count - 1) / sector_size;
  if (pwrite(image_fd, buf, count, (off_t)offset) != (ssize_t)count) {
    nbdkit_error("pwrite: %m");
    return -1;
  }
  pthread_mutex_lock(&lock);
  for (size_t i = 0; i < range_count; i++) {
    struct range *r = &ranges[i];
    if (r->kind != WEAK || !overlaps(r, first, last)) continue;
    uint64_t from = first > r->first ? first : r->first;
    uint64_t to = last < r->last ? last : r->last;
    for (uint64_t s = from; s <= to; s++) r->writes[s - r->first]++;
  }
  pthread_mutex_unlock(&lock);
  log_request('W', first, last - first + 1, started, "ok");
  return 0;
}

static int faulty_flush(void *handle, uint32_t flags) {
  (void)handle;
  (void)flags;
  const int64_t started = now_us();
  if (fdatasync(image_fd) != 0) {
    nbdkit_error("fdatasync: %m");
    return -1;
  }
  log_request('F', 0, 0, started, "ok");
  return 0;
}

static int faulty_can_flush(void *handle) {
  (void)handle;
  return 1;
}

static struct nbdkit_plugin plugin = {
    .name = "faulty",
    .longname = "image with failing, slow, healing and held sectors",
    .config = faulty_config,
    .config_complete = faulty_config_complete,
    .config_help = "file=IMAGE [sector-size=512|4096] [bad=A[-B]] [weak=A[-B][:N]] [slow=A[-B]:MS] [hold=A[-B]] [release=FILE] [log=FILE]",
    .get_ready = faulty_get_ready,
    .unload = faulty_unload,
    .open = faulty_open,
    .get_size = faulty_get_size,
    .pread = faulty_pread,
    .pwrite = faulty_pwrite,
    .flush = faulty_flush,
    .can_flush = faulty_can_flush,
};

NBDKIT_REGISTER_PLUGIN(plugin)
