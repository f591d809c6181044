#include "media/PictureFields.h"

#include "media/Decoders.h"
#include "media/InputFile.h"

namespace {

// Packets read at most before the scan gives up (a source whose first pictures are far in).
constexpr int kMaxPackets = 2000;

bool interlacedOrder(AVFieldOrder order) {
  return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB || order == AV_FIELD_BT;
}

// Fields of a frame displayed top first: TT, and BT (bottom coded first, top displayed first).
bool topDisplayedFirst(AVFieldOrder order) {
  return order == AV_FIELD_TT || order == AV_FIELD_BT;
}

} // namespace

bool TPictureFields::Interlaced() const {
  return (pictures > 0 && interlaced * 2 > pictures) || interlacedOrder(containerOrder);
}

bool TPictureFields::TopFieldFirst() const {
  if (interlaced > 0)
    return topFirst * 2 >= interlaced;
  return interlacedOrder(containerOrder) ? topDisplayedFirst(containerOrder) : true;
}

TPictureFields ScanPictureFields(const TAv_input_file &file, int maxPictures) {
  TPictureFields result;
  const int videoIndex = file.VideoStreamIndex();
  if (videoIndex < 0 || !file.MediaStream(videoIndex))
    return result;
  result.containerOrder = file.MediaStream(videoIndex)->codecpar->field_order;

  std::vector<std::string> pieces;
  for (int i = 0; i < file.Cluster().Count(); ++i)
    pieces.push_back(file.Cluster().Item(i).FileName);
  TAv_input_file probe;
  probe.SetFiles(pieces);
  if (!probe.Open() || probe.VideoStreamIndex() != videoIndex)
    return result;
  // One thread: every picture comes out as soon as it is decoded.
  av::TOpenedDecoder dec = av::openDecoder(probe.MediaStream(videoIndex), 1);
  if (!dec.context)
    return result;
  av::PacketPtr packet = av::makePacket();
  av::FramePtr frame = av::makeFrame();
  if (!packet || !frame)
    return result;
  auto count = [&] {
    while (result.pictures < maxPictures && avcodec_receive_frame(dec.context.get(), frame.get()) >= 0) {
      ++result.pictures;
      if (frame->interlaced_frame) {
        ++result.interlaced;
        if (frame->top_field_first)
          ++result.topFirst;
      }
      av_frame_unref(frame.get());
    }
  };
  for (int n = 0; n < kMaxPackets && result.pictures < maxPictures && probe.ReadFrame(packet.get()); ++n) {
    if (packet->stream_index == videoIndex && avcodec_send_packet(dec.context.get(), packet.get()) >= 0)
      count();
    av_packet_unref(packet.get());
  }
  if (result.pictures < maxPictures && avcodec_send_packet(dec.context.get(), nullptr) >= 0)
    count();
  return result;
}
