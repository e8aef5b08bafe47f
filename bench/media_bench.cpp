// The local media library with camera-sized photos: importing 200 and 2,000 distinct JPEG photos
// of 3000 x 2000 pixels, then the card thumbnail of each (first request, which decodes the source
// at reduced size, and a cached one, which reads the stored PNG as every repaint does), against a
// full decode of each photo.
//
//   kd_media_bench [--benchmark_filter=...]
//
// Runs offscreen in a temporary home, so neither the real library nor the real thumbnail cache
// is touched. The photos are generated once per process; each figure is one pass over the set,
// and the summary at the end gives the times per image and the ratio of the first thumbnail to a
// full decode.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QByteArray>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "studio/services/program_files.hpp"
#include "studio/views/media/media_delegate.hpp"
#include "studio/views/media/media_service.hpp"
#include "studio/views/media/thumbnail_service.hpp"

namespace {

namespace fs = std::filesystem;
using kd::studio::views::media::MediaAssetPtr;
using kd::studio::views::media::MediaDelegate;
using kd::studio::views::media::MediaService;
using kd::studio::views::media::MediaServiceOptions;
using kd::studio::views::media::ThumbnailService;

constexpr int kPhotoWidth = 3000;
constexpr int kPhotoHeight = 2000;
constexpr int kLargestSet = 2000;

fs::path& work_folder() {
  static fs::path folder;
  return folder;
}

// A landscape-like photo: sky and ground gradients in colours of its own, shapes and grain, so
// every file has other content (and so another checksum) and compresses like a photo.
QImage make_photo(int number) {
  std::mt19937 random(static_cast<unsigned>(number) * 7919u + 17u);
  std::uniform_int_distribution<int> channel(0, 255);
  QImage image(kPhotoWidth, kPhotoHeight, QImage::Format_RGB32);
  const QColor sky(channel(random), channel(random), 255 - channel(random) / 3);
  const QColor ground(channel(random) / 2, 80 + channel(random) / 2, channel(random) / 3);
  const int horizon = kPhotoHeight / 3 + channel(random) * 2;
  for (int y = 0; y < kPhotoHeight; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const QColor& base = y < horizon ? sky : ground;
    const int shade = (y < horizon ? y : kPhotoHeight - y) * 60 / kPhotoHeight;
    for (int x = 0; x < kPhotoWidth; ++x) {
      const int grain = static_cast<int>(
          (static_cast<unsigned>(x * 2654435761u) ^ static_cast<unsigned>(y * 40503u + number)) %
          13u);
      line[x] = qRgb(std::clamp(base.red() + shade + grain, 0, 255),
                     std::clamp(base.green() + shade + grain, 0, 255),
                     std::clamp(base.blue() + shade + grain, 0, 255));
    }
  }
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (int shape = 0; shape < 12; ++shape) {
    painter.setBrush(QColor(channel(random), channel(random), channel(random), 180));
    painter.drawEllipse(
        QPoint(channel(random) * kPhotoWidth / 256, channel(random) * kPhotoHeight / 256),
        40 + channel(random) * 2, 40 + channel(random));
  }
  return image;
}

// The first `count` photos, generated on first use.
std::vector<fs::path> photos(int count) {
  static std::vector<fs::path> made;
  const fs::path folder = work_folder() / "photos";
  fs::create_directories(folder);
  while (static_cast<int>(made.size()) < count) {
    const int number = static_cast<int>(made.size());
    const fs::path path = folder / ("photo-" + std::to_string(number) + ".jpg");
    if (!make_photo(number).save(kd::studio::services::to_qstring(path), "JPG", 85)) {
      std::fprintf(stderr, "Foto %d konnte nicht geschrieben werden\n", number);
      std::exit(1);
    }
    made.push_back(path);
  }
  return {made.begin(), made.begin() + count};
}

// A library per set size, imported by BM_Import and reused by the thumbnail figures.
std::map<int, std::unique_ptr<MediaService>>& libraries() {
  static std::map<int, std::unique_ptr<MediaService>> services;
  return services;
}

MediaService& library(int count) {
  auto& slot = libraries()[count];
  if (!slot) {
    const fs::path root = work_folder() / ("library-" + std::to_string(count));
    fs::remove_all(root);
    slot = std::make_unique<MediaService>(MediaServiceOptions{.root = root});
    slot->import_files(photos(count));
  }
  return *slot;
}

// Seconds per image of each figure, for the summary.
std::map<std::string, double>& per_image() {
  static std::map<std::string, double> figures;
  return figures;
}

void record(benchmark::State& state, const std::string& name, int count, double seconds) {
  state.counters["per_image_ms"] = seconds * 1000.0 / count;
  per_image()[name + "/" + std::to_string(count)] = seconds / count;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QSize card_thumbnail() { return MediaDelegate().thumbnail_size(); }

void BM_Import(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<fs::path> files = photos(count);
  for (auto _ : state) {
    libraries().erase(count);
    const fs::path root = work_folder() / ("library-" + std::to_string(count));
    fs::remove_all(root);
    auto service = std::make_unique<MediaService>(MediaServiceOptions{.root = root});
    const auto start = std::chrono::steady_clock::now();
    const auto imported = service->import_files(files);
    const double seconds = seconds_since(start);
    state.SetIterationTime(seconds);
    if (static_cast<int>(imported.size()) != count) state.SkipWithError("not all were imported");
    record(state, "import", count, seconds);
    libraries()[count] = std::move(service);
  }
}

void BM_ThumbnailFirst(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  MediaService& service = library(count);
  const QSize size = card_thumbnail();
  for (auto _ : state) {
    fs::remove_all(ThumbnailService::cache_directory());
    const auto start = std::chrono::steady_clock::now();
    for (const MediaAssetPtr& asset : service.library().all()) {
      benchmark::DoNotOptimize(ThumbnailService::pixmap(*asset, size.width(), size.height()));
    }
    const double seconds = seconds_since(start);
    state.SetIterationTime(seconds);
    record(state, "thumbnail_first", count, seconds);
  }
}

void BM_ThumbnailCached(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  MediaService& service = library(count);
  const QSize size = card_thumbnail();
  for (const MediaAssetPtr& asset : service.library().all()) {
    ThumbnailService::thumbnail_path(*asset, size.width(), size.height());
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const MediaAssetPtr& asset : service.library().all()) {
      benchmark::DoNotOptimize(ThumbnailService::pixmap(*asset, size.width(), size.height()));
    }
    const double seconds = seconds_since(start);
    state.SetIterationTime(seconds);
    record(state, "thumbnail_cached", count, seconds);
  }
}

void BM_FullDecode(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  MediaService& service = library(count);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const MediaAssetPtr& asset : service.library().all()) {
      QImageReader reader(QString::fromStdString(asset->path));
      reader.setAutoTransform(true);
      const QImage image = reader.read();
      if (image.size() != QSize(kPhotoWidth, kPhotoHeight)) state.SkipWithError("decode failed");
      benchmark::DoNotOptimize(image);
    }
    const double seconds = seconds_since(start);
    state.SetIterationTime(seconds);
    record(state, "full_decode", count, seconds);
  }
}

void sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(200)
      ->Arg(kLargestSet)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Import)->Apply(sizes);
BENCHMARK(BM_ThumbnailFirst)->Apply(sizes);
BENCHMARK(BM_ThumbnailCached)->Apply(sizes);
BENCHMARK(BM_FullDecode)->Apply(sizes);

void print_summary() {
  for (const int count : {200, kLargestSet}) {
    const auto figure = [&](const char* name) {
      const auto it = per_image().find(std::string(name) + "/" + std::to_string(count));
      return it == per_image().end() ? -1.0 : it->second * 1000.0;
    };
    const double first = figure("thumbnail_first");
    const double decode = figure("full_decode");
    if (first < 0 && decode < 0 && figure("import") < 0) continue;
    std::printf(
        "%d Fotos: Import %.2f ms/Bild, erstes Vorschaubild %.2f ms/Bild, gespeichertes "
        "Vorschaubild %.3f ms/Bild, volles Dekodieren %.2f ms/Bild, Verhältnis "
        "Vorschaubild/volles Dekodieren %.3f\n",
        count, figure("import"), first, figure("thumbnail_cached"), decode,
        first > 0 && decode > 0 ? first / decode : -1.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (fs::temp_directory_path() / "kd-media-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  work_folder() = pattern;
  // The library's per-user folders and the thumbnail cache lie in the temporary home.
  ::setenv("HOME", pattern.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (work_folder() / "share").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qt_argc = 1;
  QGuiApplication application(qt_argc, argv);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();

  libraries().clear();
  std::error_code ignored;
  fs::remove_all(work_folder(), ignored);
  return 0;
}
