#include "media/WindowsMediaDecoders.h"

namespace av {

bool isWindowsMediaCodec(AVCodecID id) {
  return id == AV_CODEC_ID_WMV3 || id == AV_CODEC_ID_WMV3IMAGE || id == AV_CODEC_ID_WMAPRO;
}

bool RegisterWindowsMediaDecoders(std::string &message) {
  // WMV9 ("wmv3") and WMA Pro ("wma3") are the two decoders the program relies on; the
  // WMV9 image variant is optional, as it always was.
  if (!avcodec_find_decoder(AV_CODEC_ID_WMV3) || !avcodec_find_decoder(AV_CODEC_ID_WMAPRO)) {
    message = "The Windows Media decoders (wmv3, wmapro) are missing from libavcodec";
    return false;
  }
  message.clear();
  return true;
}

const AVCodec *findDecoder(AVCodecID id) {
  return avcodec_find_decoder(id);
}

bool checkDecoderInput(const AVCodecParameters *par, std::string &message) {
  if (par && isWindowsMediaCodec(par->codec_id) && (!par->extradata || par->extradata_size <= 0)) {
    message = "Demux problem: Some extradata are required for Wmv decoding";
    return false;
  }
  message.clear();
  return true;
}

} // namespace av
