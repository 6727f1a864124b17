// The editor's costs on the largest file there can be (1998 entries of up to
// 65,535 bytes, about 128 MB): reading it into the session, the list of
// every text beside `rsctool list` on the same file, a find, a Save of one
// edit against one durable copy of the file, a Replace all over every text,
// and, through the server on loopback, the list's round trip, a read's while
// finds run, and the memory each page more takes on the same file. Prints
// its figures: `build/serve_bench` (configured with -DQUILLON_BENCH=ON).

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "COMMON/fileutil.h"
#include "bench/bench_support.h"
#include "game/rsclib/rscedit.h"
#include "game/rsclib/rscfind.h"
#include "game/rscserve/rscguard.h"
#include "game/rscserve/rscserve.h"
#include "game/rsctool/rsctool.h"
#include "platform/pstream.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int rounds = 5;
constexpr int entries = 1998;
constexpr size_t text_size = 65535;

std::string text_of(int i) {
  std::string text = "Text " + std::to_string(i) + ": ";
  while (text.size() + 1 < text_size) {
    text += static_cast<char>('a' +
                              (text.size() * 7 + static_cast<size_t>(i)) % 26);
    if (text.size() % 61 == 0) text += '\xFC';
  }
  return text + '\xFE';
}

double rsctool_list_seconds() {
  std::vector<std::string> args = {"rsctool", "list"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  OUTPUT_CAPTURE_TYPE output;
  auto start = BENCH_CLOCK_TYPE::now();
  int status = rsctool_main(static_cast<int>(args.size()), argv.data());
  double seconds = bench_seconds_since(start);
  return status == 0 ? seconds : -1;
}

// The memory this process holds now (its resident set), in bytes.
double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  double pages_total = 0;
  double pages_resident = 0;
  statm >> pages_total >> pages_resident;
  return pages_resident * 4096;
}

// The pages started after the first one, each on the unchanged file.
constexpr int more_pages = 3;

// Round trips through the server in this process, as a page makes them.
struct SERVER_FIGURES_TYPE {
  double list = -1;                // GET /api/texts
  double read_while_finding = -1;  // GET /api/state while finds run
  double slowest_read_while_finding = -1;
  double find = -1;        // GET /api/find over every text
  double page_bytes = -1;  // the resident memory a page more takes
};

SERVER_FIGURES_TYPE server_figures() {
  SERVER_FIGURES_TYPE figures;
  EDITOR_SERVER_TYPE server("arena2\\text.rsc");
  SERVE_OPTIONS_TYPE options;
  std::string error;
  if (!server.bind(options, error)) bench_fail(error);
  std::thread serving([&server] { server.run(); });
  std::string address = server.new_start_address();
  std::string code = address.substr(address.find("start=") + 6);
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(60, 0);
  std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  auto start_page = [&](const std::string& start_code) {
    auto started =
        client.Post("/api/start", {{"Origin", origin}},
                    "{\"start\": \"" + start_code + "\"}", "application/json");
    if (!started || started->status != 200) bench_fail("no page started");
    return SERVE_JSON_TYPE::parse(started->body)["session"].get<std::string>();
  };
  std::string secret = start_page(code);
  double one_page = resident_bytes();
  for (int page = 0; page < more_pages; ++page) {
    std::string another = server.new_start_address();
    start_page(another.substr(another.find("start=") + 6));
  }
  figures.page_bytes = (resident_bytes() - one_page) / more_pages;
  httplib::Headers page = {{serve_session_header, secret}};
  std::vector<double> lists;
  for (int round = 0; round < rounds; ++round) {
    auto start = BENCH_CLOCK_TYPE::now();
    auto answer = client.Get("/api/texts", page);
    lists.push_back(bench_seconds_since(start));
    if (!answer || answer->status != 200) bench_fail("no list");
  }
  figures.list = bench_median(lists);
  // The last text's own words: every text is searched.
  const char* find_path = "/api/find?q=Text%201996%3A";
  std::atomic<bool> finding{true};
  std::vector<double> finds;
  std::thread finder([&] {
    httplib::Client own("127.0.0.1", server.port());
    own.set_read_timeout(60, 0);
    while (finding) {
      auto start = BENCH_CLOCK_TYPE::now();
      auto answer = own.Get(find_path, page);
      if (!answer || answer->status != 200) bench_fail("no find");
      finds.push_back(bench_seconds_since(start));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<double> reads;
  for (int read = 0; read < 100; ++read) {
    auto start = BENCH_CLOCK_TYPE::now();
    auto answer = client.Get("/api/state", page);
    reads.push_back(bench_seconds_since(start));
    if (!answer || answer->status != 200) bench_fail("no state");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  finding = false;
  finder.join();
  figures.read_while_finding = bench_median(reads);
  figures.slowest_read_while_finding =
      *std::max_element(reads.begin(), reads.end());
  figures.find = bench_median(finds);
  server.stop();
  serving.join();
  return figures;
}

}  // namespace

int main() {
  TEMP_DIR_TYPE dir;
  std::vector<RSC_ENTRY_BYTES_TYPE> texts;
  for (int i = 0; i + 1 < entries; ++i) {
    texts.push_back({static_cast<int16_t>(i), text_of(i)});
  }
  texts.push_back({30000, ""});
  const std::string original = make_rsc_bytes(texts);
  bench_put_durably("arena2/text.rsc", original);

  std::vector<double> lists;
  std::vector<double> loads;
  std::vector<double> answers;
  std::vector<double> finds;
  size_t answer_bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    lists.push_back(rsctool_list_seconds());
    EDIT_SESSION_TYPE session("arena2\\text.rsc");
    std::string error;
    auto start = BENCH_CLOCK_TYPE::now();
    if (!session.load(error)) {
      std::fprintf(stderr, "load: %s\n", error.c_str());
      return 1;
    }
    loads.push_back(bench_seconds_since(start));
    start = BENCH_CLOCK_TYPE::now();
    answer_bytes = serve_texts_json(session).size();
    answers.push_back(bench_seconds_since(start));
    TEXT_SEARCH_TYPE search;
    // The last text's own words: one text holds them.
    if (!search.prepare("Text 1996:", {}, error)) return 1;
    start = BENCH_CLOCK_TYPE::now();
    size_t found = 0;
    for (size_t k = 0; k + 1 < session.entries().size(); ++k) {
      if (search.contains(session.record_at(k))) ++found;
    }
    finds.push_back(bench_seconds_since(start));
    if (found != 1) {
      std::fprintf(stderr, "find: %zu texts found, not 1\n", found);
      return 1;
    }
  }
  if (*std::min_element(lists.begin(), lists.end()) < 0) {
    std::fprintf(stderr, "rsctool list failed\n");
    return 1;
  }

  // A Save of one edit and one durable copy, in turns, each on the file as
  // the user has it.
  std::vector<double> copies;
  std::vector<double> saves;
  for (int round = 0; round < rounds; ++round) {
    bench_put_durably("arena2/text.rsc", original);
    copies.push_back(bench_durable_copy("arena2/text.rsc", "copy.rsc"));
    bench_put_durably("arena2/text.rsc", original);
    EDIT_SESSION_TYPE session("arena2\\text.rsc");
    std::string message;
    if (!session.load(message)) return 1;
    RSC_FAULT_TYPE error;
    if (!session.set_text(1000, "One edited text", error)) return 1;
    std::vector<std::pair<int16_t, RSC_FAULT_TYPE>> refused;
    auto start = BENCH_CLOCK_TYPE::now();
    SAVE_RESULT_TYPE result = session.save(message, refused);
    saves.push_back(bench_seconds_since(start));
    if (result != SAVE_DONE) {
      std::fprintf(stderr, "save: %s\n", message.c_str());
      return 1;
    }
  }
  // Replace all over every text, as the page asks for it: each becomes a
  // pending edit.
  std::vector<double> replaces;
  {
    bench_put_durably("arena2/text.rsc", original);
    EDIT_SESSION_TYPE session("arena2\\text.rsc");
    std::string message;
    if (!session.load(message)) return 1;
    SERVE_JSON_TYPE ask = {{"find", "Text"},
                           {"with", "Note"},
                           {"generation", session.generation()}};
    for (int i = 0; i + 1 < entries; ++i) ask["texts"].push_back(i);
    std::string body = ask.dump();
    for (int round = 0; round < rounds; ++round) {
      for (int i = 0; i + 1 < entries; ++i) {
        session.revert(static_cast<int16_t>(i));
      }
      auto start = BENCH_CLOCK_TYPE::now();
      SERVE_ANSWER_TYPE answer = serve_replace(session, body);
      replaces.push_back(bench_seconds_since(start));
      if (answer.status != 200 || answer.body["texts"] != entries - 1) {
        bench_fail("replace: " + serve_dump(answer.body).substr(0, 200));
      }
    }
  }
  bench_put_durably("arena2/text.rsc", original);
  SERVER_FIGURES_TYPE served = server_figures();
  double copy = bench_median(copies);
  double save = bench_median(saves);
  std::printf(
      "file of %.1f MB, %d entries (medians of %d runs):\n"
      "  rsctool list                %8.4f s\n"
      "  the editor's list answer    %8.4f s  (%zu bytes of JSON, from the\n"
      "                                         index and each text's first "
      "bytes)\n"
      "  reading the file for it     %8.4f s  (once per start and reload)\n"
      "  find in every text          %8.4f s\n"
      "  one durable copy            %8.4f s\n"
      "  Save of one edit            %8.4f s  ratio %.2f to the copy (goal <= "
      "1.1)\n"
      "  Replace all in every text   %8.4f s  (each a pending edit)\n"
      "through the server on loopback:\n"
      "  the list's round trip       %8.4f s  ratio %.2f to rsctool list "
      "(goal <= 2)\n"
      "  a find over every text      %8.4f s\n"
      "  a read while finds run      %8.4f s  median (goal <= 0.005), "
      "slowest %.4f s\n"
      "  each page more on the file  %8.1f MB of memory (the file: %.1f MB)\n",
      static_cast<double>(original.size()) / 1e6, entries, rounds,
      bench_median(lists), bench_median(answers), answer_bytes,
      bench_median(loads), bench_median(finds), copy, save, save / copy,
      bench_median(replaces), served.list, served.list / bench_median(lists),
      served.find, served.read_while_finding, served.slowest_read_while_finding,
      served.page_bytes / 1e6, static_cast<double>(original.size()) / 1e6);
  close_log_file();
  return 0;
}
