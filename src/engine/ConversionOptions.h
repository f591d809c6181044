#pragma once

// Option enumerations shared by the settings, the options dialog and the conversion engine.
// The ordinal values are stored by name in the settings and must keep this order.

// Output TV standard: chosen per title from the source, PAL 25 frames/s, NTSC 29.97 frames/s.
enum e_video_standard : int { vs_automatic = 0, vs_forcepal = 1, vs_forcentsc = 2 };

// Output picture aspect: from the source, 4:3, 16:9.
enum e_tv_screen : int { tvs_automatic = 0, tvs_forcefull = 1, tvs_forcewide = 2 };

// Output picture width: full (720) unless the video rate is too low for it, always full, or
// half-D1 (352 wide, legal on every player).
enum e_resolution : int { res_automatic = 0, res_full = 1, res_half = 2 };

// How a picture of another aspect is fitted (stored and edited; the conversion always uses bands).
enum e_resize : int { r_automatic = 0, r_letterbox = 1, r_panscan = 2 };

// Output audio format (stored and edited; the conversion copies AC-3/DTS and encodes the rest as AC-3).
enum e_audio_format : int { af_automatic = 0, af_ac3 = 1, af_mpeg1 = 2, af_pcm = 3 };

// Priority of the conversion worker, from idle to time-critical.
enum TThreadPriority : int {
  tpIdle = 0,
  tpLowest = 1,
  tpLower = 2,
  tpNormal = 3,
  tpHigher = 4,
  tpHighest = 5,
  tpTimeCritical = 6
};
