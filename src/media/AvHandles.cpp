#include "media/AvHandles.h"

#include <cstdio>
#include <mutex>
#include <shared_mutex>

namespace av {

std::string errorText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, buf, sizeof buf) < 0)
    std::snprintf(buf, sizeof buf, "error %d", code);
  return buf;
}

int64_t toMicroseconds(int64_t ts, AVRational timeBase) {
  if (ts == NOTS || timeBase.den == 0)
    return NOTS;
  return av_rescale_q(ts, timeBase, AVRational{1, AV_TIME_BASE});
}

std::string codecDescription(const AVStream *stream) {
  if (!stream || !stream->codecpar)
    return {};
  CodecContextPtr ctx(avcodec_alloc_context3(nullptr));
  if (!ctx || avcodec_parameters_to_context(ctx.get(), stream->codecpar) < 0)
    return {};
  char buf[1024] = {};
  avcodec_string(buf, sizeof buf, ctx.get(), 0);
  return buf;
}

std::string streamLanguage(const AVStream *stream) {
  const AVDictionaryEntry *e = stream ? av_dict_get(stream->metadata, "language", nullptr, 0) : nullptr;
  return e ? e->value : "";
}

namespace {

// The one routing target of the libraries' log callback. Messages share the lock, so that
// threads logging at once do not wait for each other while the sink writes; only a change
// of the sink waits for the messages under way.
struct TLibraryLogRoute {
  std::shared_mutex mutex;
  TLibraryLogSink sink;
  int maxLevel = AV_LOG_WARNING;
};

TLibraryLogRoute &libraryLogRoute() {
  static TLibraryLogRoute route;
  return route;
}

void libraryLogCallback(void *avcl, int level, const char *fmt, va_list vl) {
  TLibraryLogRoute &route = libraryLogRoute();
  std::shared_lock<std::shared_mutex> lock(route.mutex);
  if (!route.sink || level > route.maxLevel)
    return;
  thread_local int printPrefix = 1;
  char line[1024];
  va_list copy;
  va_copy(copy, vl);
  av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &printPrefix);
  va_end(copy);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  if (!text.empty())
    route.sink(level, text);
}

} // namespace

void setLibraryLogSink(TLibraryLogSink sink, int maxLevel) {
  TLibraryLogRoute &route = libraryLogRoute();
  const bool on = bool(sink);
  {
    std::unique_lock<std::shared_mutex> lock(route.mutex);
    route.sink = std::move(sink);
    route.maxLevel = maxLevel;
  }
  av_log_set_callback(on ? &libraryLogCallback : &av_log_default_callback);
}

} // namespace av
