#pragma once

// The C library's heap keeps one arena per thread that allocates, up to eight per core; each
// keeps the free space its thread left behind, so over a long conversion (decoder, scaler,
// encoder and multiplexer threads handing frames and packets to one another) the resident
// memory creeps up with the input's length although the live data stays flat. Two arenas keep
// it flat; CPU time stays the same within what a loaded machine lets us measure. Call first
// thing in main(), before any thread starts. Does nothing where the C library has no such
// setting.
void LimitHeapArenas();
