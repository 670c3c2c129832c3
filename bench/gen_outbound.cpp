// SPDX-License-Identifier: GPL-2.0-or-later
// Writes a large outbound of the kind a busy hub keeps, for the benchmark:
// four zone directories (among MAXZONE 1024), point directories, flow files
// of every flavour with LF and some CR LF line ends, lines marked "^", "#"
// and "~", lines naming files that are gone, and the files themselves as
// sparse files with sizes and dates spread out. Every name is lower case.
// It also writes the configuration, the zone directories for a per-directory
// lister, and what a correct scan must count. The same arguments always give
// the same tree.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

struct zone_dir {
  const char* name;  // below ftn/
  int zone;
  int share;  // per cent of the destinations
};

// The main outbound (zone 2) and three more; DOMAIN on gives the other
// zones other domains' names beside the main one.
const zone_dir plain_zones[] = {{"outbound", 2, 55}, {"outbound.001", 1, 20},
                                {"outbound.003", 3, 15}, {"outbound.01a", 26, 10}};
const zone_dir domain_zones[] = {{"fidonet", 2, 55}, {"fidonet.001", 1, 20},
                                 {"fidonet.003", 3, 15}, {"amiganet.027", 39, 10}};

struct flow {
  std::string path;
  bool crlf;
  std::string text;
};

std::mt19937 rng;

int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

void fail(const std::string& what) {
  std::fprintf(stderr, "pendrix_gen_outbound: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void make_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) fail("cannot create " + path);
}

// A sparse file of the given size and modification time.
void make_file(const std::string& path, off_t size, time_t mtime) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::ftruncate(fd, size) != 0) fail("cannot write " + path);
  struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ::futimens(fd, times);
  ::close(fd);
}

void write_text(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) fail("cannot write " + path);
  std::fclose(f);
}

std::string hex(unsigned value, int width) {
  char out[16];
  std::snprintf(out, sizeof out, "%0*x", width, value);
  return out;
}

// An age in days: mostly recent, some old, now and then years old.
time_t dated(time_t now, int max_days) {
  int days = pick(0, 99) == 0 ? pick(1000, 4000) : pick(0, max_days);
  return now - static_cast<time_t>(days) * 86400 - pick(0, 86399);
}

int usage() {
  std::fprintf(stderr,
               "usage: pendrix_gen_outbound DIR [--destinations N] [--files N] [--domain]\n"
               "  DIR must not exist yet; defaults: 1000 destinations, 50000 listed files\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string root = argv[1];
  int destinations = 1000;
  int listed = 50000;
  bool domain = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--domain") {
      domain = true;
    } else if ((a == "--destinations" || a == "--files") && i + 1 < argc) {
      (a == "--files" ? listed : destinations) = std::atoi(argv[++i]);
    } else {
      return usage();
    }
  }
  if (destinations < 1 || listed < 0) return usage();
  if (root[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) fail("getcwd");
    root = std::string(cwd) + "/" + root;
  }
  if (::mkdir(root.c_str(), 0755) != 0) fail("cannot create " + root);
  rng.seed(1996u + static_cast<unsigned>(listed) * 7u + static_cast<unsigned>(destinations) + domain);
  const zone_dir* zones = domain ? domain_zones : plain_zones;
  const std::string ftn = root + "/ftn/";
  const std::string files = root + "/files/";
  make_dir(root + "/ftn");
  make_dir(root + "/files");
  // Neighbours of the outbounds that are no zone directories.
  make_dir(ftn + "inbound");
  make_dir(ftn + "outbound.bak");
  for (const char* sub : {"tic", "attach", "fileecho"}) make_dir(files + sub);
  for (int k = 0; k < 4; ++k) make_dir(ftn + zones[k].name);
  const time_t now = std::time(nullptr);

  // The destinations: distinct addresses, about one in seven a point.
  std::set<std::tuple<int, int, int, int>> taken;
  std::vector<flow> flows;
  std::vector<int> flow_zone;  // index into zones
  for (int d = 0; d < destinations; ++d) {
    int z = 0;
    int roll = pick(0, 99);
    while (roll >= zones[z].share) roll -= zones[z++].share;
    int net, node, point;
    do {
      net = pick(1, 40) * 100 + pick(0, 9);
      node = pick(1, 999);
      point = pick(0, 6) == 0 ? pick(1, 60) : 0;
    } while (!taken.insert({zones[z].zone, net, node, point}).second);
    std::string dir = ftn + zones[z].name + "/";
    std::string base = hex(static_cast<unsigned>(net), 4) + hex(static_cast<unsigned>(node), 4);
    if (point != 0) {
      dir += base + ".pnt/";
      make_dir(dir);
      base = "0000" + hex(static_cast<unsigned>(point), 4);
    }
    // One to three flavours, normal and hold the most common.
    static const char flavours[] = "ffffhhhccdi";
    std::string used;
    for (int n = pick(1, 3); n > 0; --n) {
      char f = flavours[pick(0, sizeof flavours - 2)];
      if (used.find(f) != std::string::npos) continue;
      used += f;
      flows.push_back({dir + base + "." + std::string(1, f) + "lo", pick(0, 4) == 0, ""});
      flow_zone.push_back(z);
    }
  }

  // The lines, spread unevenly: a few flow files hold most of them.
  std::vector<double> weight;
  for (size_t k = 0; k < flows.size(); ++k) {
    double u = std::uniform_real_distribution<double>(0.05, 1.0)(rng);
    weight.push_back(u * u * u * u);
  }
  std::discrete_distribution<size_t> which(weight.begin(), weight.end());
  std::vector<std::string> echo_pool;
  long counted = 0;
  for (int line = 0; line < listed; ++line) {
    size_t k = which(rng);
    const std::string zone_path = ftn + zones[flow_zone[k]].name + "/";
    std::string text;
    int kind = pick(0, 99);
    if (kind < 30) {
      // A file-echo file, sent to many downlinks: listed as it lies.
      if (echo_pool.empty() || pick(0, 3) == 0) {
        std::string p = files + "fileecho/" + hex(static_cast<unsigned>(line), 6) + ".zip";
        make_file(p, pick(10'000, 20'000'000), dated(now, 400));
        echo_pool.push_back(p);
      }
      text = echo_pool[static_cast<size_t>(pick(0, static_cast<int>(echo_pool.size()) - 1))];
    } else if (kind < 55) {
      // An echomail bundle beside the flow files, deleted once sent.
      static const char* days[] = {"mo", "tu", "we", "th", "fr", "sa", "su"};
      text = zone_path + hex(static_cast<unsigned>(line) * 2654435761u, 8) + "." + days[pick(0, 6)] +
             std::string(1, static_cast<char>('0' + pick(0, 9)));
      make_file(text, pick(1'000, 200'000), dated(now, 30));
      text = "^" + text;
    } else if (kind < 65) {
      // A netmail packet, cut to nothing once sent.
      text = zone_path + hex(static_cast<unsigned>(line) * 40503u, 8) + ".pkt";
      make_file(text, pick(200, 5'000), dated(now, 20));
      text = "#" + text;
    } else if (kind < 75) {
      text = files + "attach/" + hex(static_cast<unsigned>(line), 5) + "_report.txt";
      make_file(text, pick(100, 2'000'000), dated(now, 90));
      if (pick(0, 1) == 0) text = "^" + text;
    } else if (kind < 90) {
      text = files + "tic/pd" + hex(static_cast<unsigned>(line), 6) + ".tic";
      make_file(text, pick(300, 900), dated(now, 400));
      text = "^" + text;
    } else if (kind < 95) {
      // Sent already: the mailer marked the line and it is never looked up.
      text = "~" + files + "attach/" + hex(static_cast<unsigned>(line), 5) + "_sent.txt";
      --counted;
    } else {
      // Named, but deleted since.
      text = "^" + zone_path + hex(static_cast<unsigned>(line), 8) + ".gone";
    }
    ++counted;
    flows[k].text += text + (flows[k].crlf ? "\r\n" : "\n");
  }
  for (const flow& f : flows) write_text(f.path, f.text);

  std::string config = "OUTBOUND " + ftn + zones[0].name + "\nMAINAKA 2:500/1\nMAXZONE 1024\nASCFILE " + root +
                       "/hold.txt\nSEPARATE 5\n" + (domain ? "DOMAIN Yes\n" : "");
  write_text(root + "/pendrix.cfg", config);
  std::string listing;
  for (int k = 0; k < 4; ++k) listing += ftn + zones[k].name + " " + std::to_string(zones[k].zone) + "\n";
  write_text(root + "/zones.txt", listing);
  char summary[160];
  std::snprintf(summary, sizeof summary, "destinations %d flow_files %zu lines %d counted %ld\n",
                destinations, flows.size(), listed, counted);
  write_text(root + "/expected.txt", summary);
  std::fputs(summary, stdout);
  return 0;
}
