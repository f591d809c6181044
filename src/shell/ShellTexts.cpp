/*
 * Fills the two text stores of TShellTexts with the English wordings they translate, and supplies
 * a log hook that swaps each logged format for its translation before passing it on. The entries
 * are printf-style formats whose %d, %s, %x and %f specifiers are filled later from the event's
 * arguments. TranslatedLog only changes the format string, so the arguments reach the next hook
 * exactly as they were logged.
 */
#include "shell/ShellTexts.h"

namespace {

// The engine's formats, in case-sensitive ASCII order (symbols, uppercase, brackets, then
// lowercase). An entry is found by its English wording, so the text the engine logs and the entry
// here must have the same wording for a translation to apply.
QStringList engineTexts() {
  // A translation of any of these has to keep the same conversion specifiers in the same order,
  // because TranslatedLog hands on the arguments of the English format. For example, "%d frames
  // dropped" logged with 12 still needs one %d in its translation to receive the 12.
  return {
      QStringLiteral("#%d - \"%s\""),
      QStringLiteral("%d Stream(s) found - est. duration %s"),
      QStringLiteral("%d frames dropped"),
      QStringLiteral("%d frames duplicated"),
      QStringLiteral("%s: %s"),
      QStringLiteral("%s: could not seek to position %0.3f"),
      QStringLiteral("%s: read error (%s), the rest of the file is skipped"),
      QStringLiteral("%s: the data ends at %s, before the announced duration %s (truncated file?)"),
      QStringLiteral("Added file has a stream that doesn't match its predecessor"),
      QStringLiteral("Audio discrepancy in input stream at %.2f ms: %.2f ms of audio missing"),
      QStringLiteral("Audio frame format does not match encoder of stream #%d"),
      QStringLiteral("Audio stream #%d left out: a DVD holds at most %d audio streams"),
      QStringLiteral("Can't resample picture"),
      QStringLiteral("Cannot allocate YUV420P picture of size (%dx%d)"),
      QStringLiteral("Cannot determine format of input file \"%s\""),
      QStringLiteral("Cannot resample input audio %d channels, %d kb/s to output audio %d channels, %d kb/s"),
      QStringLiteral("Chapter #%d start at %d:%d.%.3d"),
      QStringLiteral("Cluster of files opened:"),
      QStringLiteral("Could not write header for output file (incorrect codec paramters?)"),
      QStringLiteral("Discontinuity in stream#%d: %s of gap."),
      QStringLiteral("Encoder option %s not used by %s"),
      QStringLiteral("Error while decoding stream #%d.%d"),
      QStringLiteral("Error while opening decoder for stream #%d.%d"),
      QStringLiteral("Error while opening encoder for stream #%d - maybe incorrect parameters such as "
                     "bit_rate, frame_rate, frame_rate_base, width or height"),
      QStringLiteral("Exception raised in conversion Thread with message \"%s\""),
      QStringLiteral("File \"%s\" missing or modified"),
      QStringLiteral("Input file \"%s\" can't be opened"),
      QStringLiteral("No decodable video stream found. Can't convert."),
      QStringLiteral("Nothing to convert"),
      QStringLiteral("One audio frame failed to decode: inserting %.2f ms of silence"),
      QStringLiteral("Opening file \"%s\""),
      QStringLiteral("Output Stream#%d - %s"),
      QStringLiteral("Output Stream#%d - %s (Copy)"),
      QStringLiteral("Output Stream#%d - External subtitle (%s)"),
      QStringLiteral("Output video stream can't be encoded"),
      QStringLiteral("P-SDT buffer Underflow %d times, %d bytes peak"),
      QStringLiteral("P-SDT buffer overflow %d times, %d bytes peak"),
      QStringLiteral("Padded source image : Left %d, Top %d, Right %d, Bottom %d"),
      QStringLiteral("Stream #%d (audio): Cannot get # of channels, assuming 2"),
      QStringLiteral("Stream #%d (data): skipped (codec type %d)"),
      QStringLiteral("Stream #%d (unknown): skipped (codec type %d)"),
      QStringLiteral("Stream #%d - %s"),
      QStringLiteral("Stream #%d Sync. delay : %3.2f ms"),
      QStringLiteral("Stream #%d: DTS frames of %d bytes can't be copied to a DVD, encoding AC-3"),
      QStringLiteral("Subtitle file \"%s\" is not an SRT, SUB or IDX file: left out"),
      QStringLiteral("Subtitle file \"%s\": no stream can be added for track %d"),
      QStringLiteral("Subtitle frame #%d (stream %d) deleted as its duration is inferior to 30 ms"),
      QStringLiteral(
          "Subtitle frame #%d (stream %d) duration adjusted to %d ms to avoir overlap with next subtitle"),
      QStringLiteral("Subtitle frame at %s dropped: its sub-picture would exceed %d bytes"),
      QStringLiteral("Subtitle preparation failed, because SUB/IDX of different standard are included in the "
                     "same sequence."),
      QStringLiteral("Text subtitles can't be drawn without a graphical application object"),
      QStringLiteral("The disc is full: the remaining titles do not fit on the target size"),
      QStringLiteral("This is frequent for DVB sources (ADS skipping)"),
      QStringLiteral("Unknown input Stream #%d - Will be discarded"),
      QStringLiteral("Unsupported decoder (id=%d) for input stream #%d"),
      QStringLiteral("Unsupported decoder (id=%d) for input stream #%d.%d, discarding stream"),
      QStringLiteral("Unsupported encoder for output stream #%d"),
      QStringLiteral("Video Stream #%d Pulldown : %.3f -> %.2f Fps"),
      QStringLiteral("Video Stream #%d framerate : %.2f Fps, no pulldown"),
      QStringLiteral("[Code 0x%.8xh] - Cannot open input file \"%s\""),
      QStringLiteral("[Code 0x%.8xh] - Decoder %s won't open"),
      QStringLiteral("[Code 0x%.8xh] - \"%s\": Cannot find stream info"),
      QStringLiteral("pixel format conversion not handled"),
      QStringLiteral("subtitle file %s cannot be opened: %s"),
      QStringLiteral("subtitle file %s: %d lines were not valid time lines"),
      QStringLiteral("subtitle file %s: %s; read as Latin-1"),
      QStringLiteral("subtitle file %s: line %d is not a valid time line"),
      QStringLiteral("subtitle file %s: line %d not understood"),
      QStringLiteral("subtitle file %s: picture height %d differs from the title's other subtitles (%d)"),
      QStringLiteral("subtitle file %s: sub-picture at %s (position %x) skipped: %s"),
      QStringLiteral("subtitle file (%s.sub or .idx) is missing"),
      QStringLiteral("subtitle file loading error: [%s]"),
      QStringLiteral("text subtitles cannot be rendered: no renderer"),
      QStringLiteral("video stream comes from film source: %2.2f (%d/%d) -> %2.2f (%d/%d)")};
}

// The shell's texts end with the six unit words. Their order and English wording are the same as
// TEtr::setUnitWords takes them and as the defaults TEtr starts with.
QStringList shellTexts() {
  // Several entries are single sentences of a longer message, such as "All the content will be
  // erased." and "Are you sure you want to continue?". A lookup takes one whole text, so each
  // sentence is translated on its own.
  return {
      QStringLiteral("------------Converting Menu--------------"),
      QStringLiteral("----------------Title #%d----------------"),
      QStringLiteral("Converting \"%s\""),
      QStringLiteral("Video bitrate %d/%d/%d Kbps (min/avg/max)"),
      QStringLiteral("Menu"),
      QStringLiteral("Auto start playback"),
      QStringLiteral("Loop playback"),
      QStringLiteral("Sequential playback"),
      QStringLiteral("Encoder quality: %d%%"),
      QStringLiteral("Engine Log"),
      QStringLiteral("Overwriting folder"),
      QStringLiteral("The folder \"%s\" does already exist."),
      QStringLiteral("All the content will be erased."),
      QStringLiteral("Are you sure you want to continue?"),
      QStringLiteral("Preparing \"%s\" for conversion ... "),
      QStringLiteral("File \"%s\" preparation failed. Can't continue"),
      QStringLiteral("At least one file can't be converted."),
      QStringLiteral("See the log for more details."),
      QStringLiteral("Original files are too big (%s) to fit on the media."),
      QStringLiteral("Project size %s (%s audio - %s video)"),
      QStringLiteral("Project size %s (%s audio - %s video - %s originals)"),
      QStringLiteral("Conversion failed - See log for details"),
      QStringLiteral("Conversion failed after %s"),
      QStringLiteral("Conversion completed in %s"),
      QStringLiteral("Operation complete."),
      QStringLiteral("Please wait, copying \"%s\"..."),
      QStringLiteral("File copying completed"),
      QStringLiteral("Copying original files"),
      QStringLiteral("Converting"),
      QStringLiteral("Burning"),
      QStringLiteral("%s, %s remaining"),
      QStringLiteral("Copying \"%s\" -> \"%s\""),
      QStringLiteral("COPY ORIGINAL: Can't open File \"%s\""),
      QStringLiteral("COPY ORIGINAL: Can't create destination File \"%s\""),
      QStringLiteral("COPY ORIGINAL: Can't set file time to file \"%s\""),
      QStringLiteral("COPY ORIGINAL: Can't set file attributes to file \"%s\""),
      QStringLiteral("File \"%s\" is unsupported or not A/V file"),
      QStringLiteral("File \"%s\" not added (doesn't contain a video stream)"),
      QStringLiteral("File \"%s\" not added (no support for Stream \"%s\")"),
      QStringLiteral("File \"%s\" not added (Unknown duration)"),
      QStringLiteral(
          "The limit in number of segments (%d) has been reached. No other segments can be added."),
      QStringLiteral("Load settings error. Reset to defaults."),
      QStringLiteral("hours"),
      QStringLiteral("hour"),
      QStringLiteral("minutes"),
      QStringLiteral("minute"),
      QStringLiteral("seconds"),
      QStringLiteral("second"),
  };
}

} // namespace

// Each store gets a name under Frm_VidorraMain and its list of English texts. TsBurn is left to
// its default constructor, so this file gives it no list.
TShellTexts::TShellTexts()
    : TsEngine(QStringLiteral("Frm_VidorraMain.TsEngine"), engineTexts()),
      TsShell(QStringLiteral("Frm_VidorraMain.Ts"), shellTexts()) {
}

// The store is captured by reference, which is why it must outlive the hook. next is moved into
// the closure, so the returned hook owns its own copy of the downstream handler.
TLogEvent TranslatedLog(const TTextStorage &store, TLogEvent next) {
  // The closure has TLogEvent's signature, so the result can itself be passed as next to another
  // TranslatedLog.
  return [&store, next = std::move(next)](const void *sender, TSeverity severity, const std::string &fmt,
                                          const TLogArgs &args) {
    // With no next handler the event is dropped without a lookup. Otherwise the format goes from
    // std::string to QString and back, which Qt does as UTF-8 both ways. Lookup returns the
    // English text when the store has no entry, so "Nothing to convert" logged with an empty store
    // reaches next unchanged.
    if (next)
      next(sender, severity, store.Lookup(QString::fromStdString(fmt)).toStdString(), args);
  };
}
