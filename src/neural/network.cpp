// Kick network: the forward pass over the working area, the two weight files
// it is loaded from and saved to, and a dump of the whole area.
#include "neural/network.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/role.h"

Neural neural;

namespace {

double logistic(double s) { return 1.0 / (1.0 + std::exp(-s)); }

// A weight file holds `rows` lines of `columns` weights starting at `base`.
struct WeightFile {
  const char* name;
  int number;  // 1 or 2, as in the console lines
  int base;
  int rows;
  int columns;
};

WeightFile hiddenlayer(const char* name) { return {name, 1, W1Base, InputCount + 1, HiddenCount}; }
WeightFile outputlayer(const char* name) { return {name, 2, W2Base, HiddenCount + 1, OutputCount}; }

// What could not be read or written goes to standard error; the agent plays on.
__attribute__((format(printf, 2, 3))) void complain(const char* name, const char* format, ...) {
  char what[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(what, sizeof what, format, args);
  va_end(args);
  std::fflush(stdout);  // after the console lines that came before it
  std::fprintf(stderr, "%s: %s: %s\n", role.Name, name, what);
}

// Opens a weight file for reading; a directory counts as a file that cannot
// be opened.
FILE* openweights(const char* name) {
  FILE* file = std::fopen(name, "r");
  struct stat info;
  if (file && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    file = nullptr;
    errno = EISDIR;
  }
  // A file that is not there is a team's first game, not a fault.
  if (!file && errno != ENOENT)
    complain(name, "cannot open for reading (%s); its layer keeps its weights", std::strerror(errno));
  return file;
}

// True when nothing follows in the file.
bool atend(FILE* file) {
  int c = std::getc(file);
  if (c == EOF) return true;
  std::ungetc(c, file);
  return false;
}

// A number that the file format can hold again: finite and below 10^19 in
// magnitude (a longer line would not fit the 29 characters of a line).
bool storable(float number) { return std::isfinite(number) && std::fabs(number) < 1e19f; }

// Reads one layer line by line into a line buffer of 30 bytes. A line that is
// missing or holds no storable number gives its weight the number read last
// (0.0 before the first); the rest of a line longer than 29 characters is read
// as the following lines.
void readlayer(double* net, const WeightFile& layer, FILE* file) {
  char line[30] = "";
  char word[30];
  float number = 0.0f;
  int missing = 0, unusable = 0, cut = 0;
  for (int n = 0; n < layer.rows * layer.columns; n++) {
    if (!std::fgets(line, sizeof line, file)) {
      missing++;
    } else {
      if (!std::strchr(line, '\n') && !atend(file)) cut++;
      float value;
      if (std::sscanf(line, "%f%29s", &value, word) >= 1 && storable(value))
        number = value;
      else
        unusable++;
    }
    net[layer.base + n] = number;
  }
  bool longer = std::fgets(line, sizeof line, file) != nullptr;

  if (std::ferror(file)) complain(layer.name, "read error (%s)", std::strerror(errno));
  if (missing)
    complain(layer.name, "%d of %d lines missing; each took the number read last", missing, layer.rows * layer.columns);
  if (unusable) complain(layer.name, "%d lines without a usable number; each took the number read last", unusable);
  if (cut) complain(layer.name, "%d lines cut at 29 characters; the rest of each was read as the next line", cut);
  if (longer) complain(layer.name, "lines after the first %d ignored", layer.rows * layer.columns);
}

void loadlayer(double* net, const WeightFile& layer) {
  std::printf("laddar n\xe4tverket%d\n", layer.number);
  FILE* file = openweights(layer.name);
  if (!file) return;
  std::printf("\xf6ppnat fil%d f\xf6r l\xe4ssning\n", layer.number);
  readlayer(net, layer, file);
  std::fclose(file);
}

// Writes one layer under a name of this process beside the file and renames it
// into place, so that agents saving at the same moment leave whole files.
void savelayer(const double* net, const WeightFile& layer) {
  std::printf("skriver fil%d\n", layer.number);
  char temporary[4096];
  if (std::snprintf(temporary, sizeof temporary, "%s.%ld.tmp", layer.name, long(getpid())) >= int(sizeof temporary)) {
    complain(layer.name, "name too long; not saved");
    return;
  }
  int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    complain(layer.name, "cannot write (%s); not saved", std::strerror(errno));
    return;
  }
  FILE* file = fdopen(fd, "w");
  bool written = file != nullptr;
  if (file) {
    for (int n = 0; n < layer.rows * layer.columns; n++) std::fprintf(file, "%f \n", net[layer.base + n]);
    written = !std::ferror(file);
    written = std::fclose(file) == 0 && written;
  } else {
    close(fd);
  }
  if (written && std::rename(temporary, layer.name) == 0) return;
  complain(layer.name, "cannot write (%s); not saved, the file keeps what it held", std::strerror(errno));
  unlink(temporary);
}

void printsignals(const double* net, int first, int count) {
  for (int n = 0; n < count; n++) std::printf("%f ", net[first + n]);
}

}  // namespace

void propargate(double* net) {
  net[0] = 1.0;
  HiddenSignal(net, 0) = 1.0;
  // Row by row through memory; each unit's sum still runs over j = 0, 1, ...
  double hidden[HiddenCount + 1] = {};
  for (int j = 0; j <= InputCount; j++)
    for (int i = 1; i <= HiddenCount; i++) hidden[i] += W1(net, j, i) * net[j];
  for (int i = 1; i <= HiddenCount; i++) HiddenSignal(net, i) = logistic(hidden[i]);
  double output[OutputCount + 1] = {};
  for (int j = 0; j <= HiddenCount; j++)
    for (int k = 1; k <= OutputCount; k++) output[k] += W2(net, j, k) * HiddenSignal(net, j);
  for (int k = 1; k <= OutputCount; k++) OutputSignal(net, k) = logistic(output[k]);
}

void loadneural(double* net, const char* file1, const char* file2) {
  loadlayer(net, hiddenlayer(file1));
  loadlayer(net, outputlayer(file2));
}

void saveneural(double* net, const char* file1, const char* file2) {
  savelayer(net, hiddenlayer(file1));
  savelayer(net, outputlayer(file2));
}

void printneural(double* net) {
  std::printf("Insignaler:\n\n");
  printsignals(net, 0, InputCount + 1);
  std::printf("\n\nW1:\n\n");
  for (int j = 0; j <= InputCount; j++) {
    printsignals(net, W1Base + HiddenCount * j, HiddenCount);
    std::printf("\n");
  }
  std::printf("\nHiddensignalerna:\n\n");
  printsignals(net, HiddenBase, HiddenCount + 1);
  std::printf("\n\nW2:\n\n");
  for (int j = 0; j <= HiddenCount; j++) {
    printsignals(net, W2Base + OutputCount * j, OutputCount);
    std::printf("\n");
  }
  std::printf("\nUtsignaler:\n\n");
  printsignals(net, OutputBase + 1, OutputCount);
  std::printf("\n");
}
