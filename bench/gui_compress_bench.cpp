// The main window during a compression of a big site: how long from pressing Compress until
// the job has ended and the list is full, how much main-thread time that took, and the longest
// gap of a 10 ms heartbeat timer on the main thread (the window's responsiveness). With --cli
// the command line compresses the same site too, for the ratio, and the two copies are compared
// byte for byte.
//
//   gui_compress_bench [--files N] [--site DIR] [--cli PATH/trimora-cli]
//   gui_compress_bench --big N MB --cancel-after MS
//   gui_compress_bench [--files N | --big N MB] --quit-after MS
//
// The second form makes N top-level folders holding one file of MB MiB each, clicks Cancel on
// the progress sheet MS milliseconds after Compress, and prints how long the sheet took to go
// and how many of the big files stand whole in the copy. --quit-after quits the application
// that long after Compress and prints how long the shutdown took.
//
// Every folder the application uses lies in a temporary directory; nothing of the real home
// folder is read or written. Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include "core/Platform.h"
#include "gui/App.h"
#include "gui/GuiFileList.h"
#include "gui/GuiPlatform.h"
#include "gui/StartInfoWnd.h"
#include "gui/WndCompress.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class BenchPlatform : public platform::Platform {
 public:
  explicit BenchPlatform(fs::path root) : root_(std::move(root)) {
    for (const fs::path& p :
         {DesktopFolder(), DocumentsFolder(), ApplicationDataFolder(), PreferencesFolder()})
      fs::create_directories(p);
  }
  fs::path HomeFolder() const override { return root_ / "home"; }
  fs::path ApplicationDataFolder() const override { return HomeFolder() / ".local/share"; }
  fs::path DesktopFolder() const override { return HomeFolder() / "Desktop"; }
  fs::path DocumentsFolder() const override { return HomeFolder() / "Documents"; }
  fs::path PreferencesFolder() const override { return HomeFolder() / ".config"; }
  fs::path TrashFolderFor(const fs::path&) const override {
    return HomeFolder() / ".local/share/Trash/files";
  }
  std::vector<fs::path> TrashFolders() const override {
    return {HomeFolder() / ".local/share/Trash"};
  }

 private:
  fs::path root_;
};

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// `files` small files in folders of 100: pages, style sheets, scripts and images.
void MakeSite(const fs::path& site, int files) {
  const std::string page =
      "<!DOCTYPE "
      "html>\n<html>\n<head>\n\t<title>Page</title>\n</head>\n<body>\n\t<div>\n\t\t<p>Some  "
      "text</p>\n"
      "\n\n\t</div>\n<!-- a comment -->\n</body>\n</html>\n";
  const std::string css = "body {\n\tmargin : 0 ;\n}\n\n/* note */\n.a  { color : red ; }\n";
  const std::string js = "// note\nvar  a = 1;\n\n\nfunction f() {\n\treturn a;\n}\n";
  for (int i = 0; i < files; ++i) {
    const fs::path dir = site / (std::string("d") + std::to_string(i / 100));
    const std::string n = std::to_string(i);
    switch (i % 4) {
      case 0:
      case 1: Write(dir / ("p" + n + ".html"), page); break;
      case 2: Write(dir / ("s" + n + ".css"), css); break;
      default: Write(dir / ("i" + n + ".png"), std::string(200, 'x')); break;
    }
    if (i % 100 == 99) Write(dir / ("j" + n + ".js"), js);
  }
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Whether two trees hold the same names and the same bytes.
bool SameTree(const fs::path& a, const fs::path& b, std::string& why) {
  std::vector<fs::path> left, right;
  for (auto& e : fs::recursive_directory_iterator(a)) left.push_back(fs::relative(e.path(), a));
  for (auto& e : fs::recursive_directory_iterator(b)) right.push_back(fs::relative(e.path(), b));
  std::sort(left.begin(), left.end());
  std::sort(right.begin(), right.end());
  if (left != right) {
    why = "the names differ";
    return false;
  }
  for (const fs::path& rel : left) {
    if (fs::is_directory(a / rel)) continue;
    std::ifstream fa(a / rel, std::ios::binary), fb(b / rel, std::ios::binary);
    const std::string ca((std::istreambuf_iterator<char>(fa)), {}),
        cb((std::istreambuf_iterator<char>(fb)), {});
    if (ca != cb) {
      why = rel.string() + " differs";
      return false;
    }
  }
  return true;
}

// Sums the main thread's time in event handlers by the class of the receiver, outermost
// events only, so that a slow handler shows by name.
class TimedApplication : public TrimoraApplication {
 public:
  using TrimoraApplication::TrimoraApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (!measuring || depth_ > 0) {
      ++depth_;
      const bool r = TrimoraApplication::notify(receiver, event);
      --depth_;
      return r;
    }
    // The receiver may be gone once the event is handled: name it first.
    std::string name =
        receiver->metaObject()->className() + std::string(" ") + std::to_string(int(event->type()));
    ++depth_;
    QElapsedTimer t;
    t.start();
    const bool r = TrimoraApplication::notify(receiver, event);
    const qint64 ns = t.nsecsElapsed();
    --depth_;
    total += ns;
    byClass[name] += ns;
    return r;
  }
  bool measuring = false;
  qint64 total = 0;
  std::map<std::string, qint64> byClass;

 private:
  int depth_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int files = 20000;
  fs::path givenSite;
  std::string cli;
  int bigFiles = 0, bigMiB = 0, cancelAfterMs = -1, quitAfterMs = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--files" && i + 1 < argc)
      files = std::atoi(argv[++i]);
    else if (a == "--site" && i + 1 < argc)
      givenSite = argv[++i];
    else if (a == "--cli" && i + 1 < argc)
      cli = argv[++i];
    else if (a == "--big" && i + 2 < argc) {
      bigFiles = std::atoi(argv[++i]);
      bigMiB = std::atoi(argv[++i]);
    } else if (a == "--cancel-after" && i + 1 < argc)
      cancelAfterMs = std::atoi(argv[++i]);
    else if (a == "--quit-after" && i + 1 < argc)
      quitAfterMs = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr,
                   "usage: gui_compress_bench [--files N] [--site DIR] [--cli PATH]\n"
                   "       gui_compress_bench --big N MB --cancel-after MS\n");
      return 2;
    }
  }
  TimedApplication qapp(argc, argv);
  char pattern[] = "/tmp/trimora-guibench-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  BenchPlatform platform(root);
  fs::path site = givenSite;
  if (site.empty() && bigFiles > 0) {
    site = platform.DocumentsFolder() / "site";
    const std::string block(1 << 20, 'b');
    for (int i = 0; i < bigFiles; ++i) {
      const fs::path dir = site / (std::string("f") + std::to_string(100 + i));
      fs::create_directories(dir);
      std::ofstream out(dir / "big.bin", std::ios::binary);
      for (int m = 0; m < bigMiB; ++m) out << block;
    }
  } else if (site.empty()) {
    site = platform.DocumentsFolder() / "site";
    MakeSite(site, files);
  }
  // The new site's pages go to the disk now, not while it is being copied.
  ::sync();

  gui::RecordingGuiPlatform gui;
  AppConfig config;
  config.startupDelayMs = 0;
  config.updateCheck = false;
  config.quit = [] {};
  int status = 0;
  {
    App app(platform, gui, config);
    // No terms window: the running version is the installed one.
    Write(platform.ApplicationDataFolder() / "Trimora" / "version.txt",
          App::RunningVersionStr().toStdString());
    app.Event_Open();
    QElapsedTimer wait;
    wait.start();
    while (!(app.MainWindow() && app.MainWindow()->isVisible()) && wait.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    WndCompress* w = app.MainWindow();
    if (!w) {
      std::fprintf(stderr, "the main window did not open\n");
      return 1;
    }
    gui.folderAnswers.push_back(site);
    w->SelectTheFolder();

    // The heartbeat: a 10 ms timer on the main thread, and the longest time between two ticks.
    QElapsedTimer beat;
    qint64 last = 0, longest = 0;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
      const qint64 now = beat.elapsed();
      longest = std::max(longest, now - last);
      last = now;
    });
    QEventLoop loop;
    QObject::connect(w, &WndCompress::compressionFinished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);

    const double cpu0 = ThreadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    beat.start();
    heartbeat.start();
    qapp.measuring = true;
    w->PushButton2->click();
    qint64 cancelledAt = -1;
    int wholeAtCancel = 0;
    auto wholeBigFiles = [&] {
      int whole = 0;
      std::error_code ec;
      const fs::path copy = platform.DesktopFolder() / "site Compressed";
      for (auto& e : fs::recursive_directory_iterator(copy, ec))
        if (e.is_regular_file() && e.file_size() == static_cast<uintmax_t>(bigMiB) << 20) ++whole;
      return whole;
    };
    if (cancelAfterMs >= 0) {
      QTimer::singleShot(cancelAfterMs, [&] {
        if (StartInfoWnd* sheet = w->Sheet()) {
          cancelledAt = clock.elapsed();
          sheet->PushButton1->click();
          wholeAtCancel = wholeBigFiles();
        }
      });
    }
    double quitSeconds = -1;
    if (quitAfterMs >= 0) {
      QTimer::singleShot(quitAfterMs, [&] {
        QElapsedTimer q;
        q.start();
        app.Quit();
        quitSeconds = q.elapsed() / 1000.0;
        loop.quit();
      });
    }
    loop.exec();
    if (quitSeconds >= 0)
      std::printf("quit %d ms after Compress took %.3f s\n", quitAfterMs, quitSeconds);
    const double seconds = clock.elapsed() / 1000.0;
    const double cpu = ThreadCpuSeconds() - cpu0;
    heartbeat.stop();
    qapp.measuring = false;
    const fs::path copy = app.mGlobals.TheOptimizedFolder;
    std::printf(
        "window: %d rows in %.3f s, main-thread CPU %.3f s, longest main-thread gap %lld ms\n",
        w->Rows->RowCount(), seconds, cpu, static_cast<long long>(longest));
    std::printf("time in event handlers: %.3f s\n", qapp.total / 1e9);
    if (cancelAfterMs >= 0) {
      std::printf(
          "cancel clicked at %lld ms; the sheet went %.3f s later; %d of %d big files stood whole "
          "at the "
          "click, %d at the end\n",
          static_cast<long long>(cancelledAt), seconds - cancelledAt / 1000.0, wholeAtCancel,
          bigFiles, wholeBigFiles());
    }
    if (qEnvironmentVariableIsSet("TRIMORA_BENCH_DETAIL")) {
      std::vector<std::pair<qint64, std::string>> top;
      for (const auto& [k, v] : qapp.byClass) top.push_back({v, k});
      std::sort(top.rbegin(), top.rend());
      for (size_t i = 0; i < top.size() && i < 12; ++i)
        std::printf("  %8.3f s  %s\n", top[i].first / 1e9, top[i].second.c_str());
    }

    if (!cli.empty()) {
      const fs::path out = root / "cli";
      fs::create_directories(out);
      QProcess p;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("HOME", QString::fromStdString((root / "clihome").string()));
      env.insert("XDG_DATA_HOME", QString::fromStdString((root / "clihome/.local/share").string()));
      p.setProcessEnvironment(env);
      QElapsedTimer c;
      c.start();
      p.start(QString::fromStdString(cli), {"compress", QString::fromStdString(site.string()),
                                            "--out", QString::fromStdString(out.string())});
      p.waitForFinished(-1);
      const double cliSeconds = c.elapsed() / 1000.0;
      std::string why;
      const bool same = SameTree(copy, out / copy.filename(), why);
      std::printf(
          "command line: %.3f s (exit %d); window / command line = %.2f; limit 1.5 x + 1 s = %.3f "
          "s: %s\n",
          cliSeconds, p.exitCode(), seconds / cliSeconds, 1.5 * cliSeconds + 1,
          seconds <= 1.5 * cliSeconds + 1 ? "met" : "MISSED");
      std::printf("copies: %s\n", same ? "byte-identical" : ("DIFFERENT: " + why).c_str());
      if (!same) status = 1;
    }
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
