/* Reads a title set of a disc folder back with libdvdread and checks what a long title
 * depends on: every VOBU of the address map is a NAV pack at its own sector (through every
 * VOB file of the set), presentation times run on without gaps, each NAV pack's cell elapsed
 * time agrees with its presentation time, the cells' times add up to the program chain's, and
 * each time-map entry points at the VOBU playing at its time. Built and run by bench/long.
 *
 *   long-check DISC_FOLDER TITLE_SET EXPECTED_SECONDS [SECTOR...]
 *
 * For each SECTOR (the first sector of a VOB file after the first) it prints
 * "boundary SECTOR SECONDS": the time, from the title's start, of the VOBU that holds it.
 *
 * Prints the figures and one line per fault (the first few of each kind); exit status 1 when
 * any check failed. */
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int faults;

#define FAULT(...)                                                                                           \
  do {                                                                                                       \
    if (++faults <= 20)                                                                                      \
      printf("FAULT: " __VA_ARGS__);                                                                         \
  } while (0)

static int bcd(uint8_t v) {
  return (v >> 4) * 10 + (v & 15);
}

/* A BCD time as frames at the time's own frame rate. */
static int64_t frames(const dvd_time_t *t, int fps) {
  return ((int64_t)bcd(t->hour) * 3600 + bcd(t->minute) * 60 + bcd(t->second)) * fps + bcd(t->frame_u & 0x3F);
}

static const char *text(const dvd_time_t *t, char *buf) {
  sprintf(buf, "%02d:%02d:%02d.%02d", bcd(t->hour), bcd(t->minute), bcd(t->second), bcd(t->frame_u & 0x3F));
  return buf;
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s DISC_FOLDER TITLE_SET EXPECTED_SECONDS [SECTOR...]\n", argv[0]);
    return 2;
  }
  const int vtsn = atoi(argv[2]);
  const double expected = atof(argv[3]);
  dvd_reader_t *dvd = DVDOpen(argv[1]);
  ifo_handle_t *ifo = dvd ? ifoOpen(dvd, vtsn) : NULL;
  dvd_file_t *vobs = dvd ? DVDOpenFile(dvd, vtsn, DVD_READ_TITLE_VOBS) : NULL;
  if (!ifo || !vobs || !ifo->vts_pgcit || !ifo->vts_vobu_admap || !ifo->vts_tmapt || !ifo->vts_c_adt) {
    printf("FAULT: the title set cannot be read\n");
    return 1;
  }
  const pgc_t *pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
  const int fps = (pgc->playback_time.frame_u & 0xC0) == 0x40 ? 25 : 30;
  const int64_t tick = 90000 / fps; /* one frame in 90 kHz units (NTSC: 3003 rounded to 3000) */
  char b1[32], b2[32];

  /* Cells: their times add up to the chain's, their sectors match the cell address table. */
  const int cells = pgc->nr_of_cells;
  int64_t *cellStart = calloc((size_t)cells + 1, sizeof *cellStart);
  for (int c = 0; c < cells; ++c)
    cellStart[c + 1] = cellStart[c] + frames(&pgc->cell_playback[c].playback_time, fps);
  const int64_t pgcFrames = frames(&pgc->playback_time, fps);
  printf("program chain: %s (%d cells, %.1f s; clip %.1f s)\n", text(&pgc->playback_time, b1), cells,
         (double)pgcFrames / fps, expected);
  if (cellStart[cells] != pgcFrames)
    FAULT("the cells add up to %" PRId64 " frames, the chain says %" PRId64 "\n", cellStart[cells],
          pgcFrames);
  if ((double)pgcFrames / fps < expected - 1.0 || (double)pgcFrames / fps > expected + 1.0)
    FAULT("the chain lasts %.2f s, the clip %.2f s\n", (double)pgcFrames / fps, expected);
  const c_adt_t *cadt = ifo->vts_c_adt;
  const int cadtCount = (int)((cadt->last_byte + 1 - C_ADT_SIZE) / sizeof(cell_adr_t));
  for (int c = 0; c < cells; ++c) {
    const cell_playback_t *cp = &pgc->cell_playback[c];
    const cell_position_t *pos = &pgc->cell_position[c];
    int found = 0;
    for (int k = 0; k < cadtCount; ++k) {
      const cell_adr_t *a = &cadt->cell_adr_table[k];
      if (a->vob_id == pos->vob_id_nr && a->cell_id == pos->cell_nr) {
        found = 1;
        if (a->start_sector != cp->first_sector || a->last_sector != cp->last_sector)
          FAULT("cell %d: sectors %u-%u in the chain, %u-%u in the address table\n", c + 1, cp->first_sector,
                cp->last_sector, a->start_sector, a->last_sector);
      }
    }
    if (!found)
      FAULT("cell %d is missing from the cell address table\n", c + 1);
  }

  /* Every VOBU: a NAV pack at its sector, times without gaps, elapsed times that agree. */
  const vobu_admap_t *admap = ifo->vts_vobu_admap;
  const int vobus = (int)((admap->last_byte + 1 - VOBU_ADMAP_SIZE) / 4);
  uint32_t *sPtm = calloc((size_t)vobus, sizeof *sPtm), *ePtm = calloc((size_t)vobus, sizeof *ePtm);
  unsigned char block[DVD_VIDEO_LB_LEN];
  uint32_t ptm0 = 0;
  int64_t maxEltmError = 0;
  for (int i = 0; i < vobus; ++i) {
    const uint32_t sector = admap->vobu_start_sectors[i];
    if (DVDReadBlocks(vobs, (int)sector, 1, block) != 1) {
      FAULT("VOBU %d: sector %u cannot be read\n", i, sector);
      continue;
    }
    if (memcmp(block, "\0\0\1\xBA", 4) || memcmp(block + 0x26, "\0\0\1\xBF", 4) ||
        memcmp(block + 0x400, "\0\0\1\xBF", 4)) {
      FAULT("VOBU %d: sector %u is not a NAV pack\n", i, sector);
      continue;
    }
    pci_t pci;
    dsi_t dsi;
    navRead_PCI(&pci, block + 0x2D);
    navRead_DSI(&dsi, block + 0x407);
    if (pci.pci_gi.nv_pck_lbn != sector || dsi.dsi_gi.nv_pck_lbn != sector)
      FAULT("VOBU %d at sector %u names sector %u (PCI) and %u (DSI)\n", i, sector, pci.pci_gi.nv_pck_lbn,
            dsi.dsi_gi.nv_pck_lbn);
    sPtm[i] = pci.pci_gi.vobu_s_ptm;
    ePtm[i] = pci.pci_gi.vobu_e_ptm;
    if (i == 0)
      ptm0 = sPtm[0];
    else if (sPtm[i] != ePtm[i - 1])
      FAULT("VOBU %d at sector %u starts at %u, the previous one ends at %u\n", i, sector, sPtm[i],
            ePtm[i - 1]);
    int c = 0;
    while (c < cells &&
           !(pgc->cell_playback[c].first_sector <= sector && sector <= pgc->cell_playback[c].last_sector))
      ++c;
    if (c == cells) {
      FAULT("VOBU %d at sector %u lies in no cell\n", i, sector);
      continue;
    }
    const int64_t played = (int64_t)(sPtm[i] - ptm0);
    const int64_t byEltm = (cellStart[c] + frames(&dsi.dsi_gi.c_eltm, fps)) * tick;
    const int64_t error = llabs(played - byEltm);
    if (error > maxEltmError)
      maxEltmError = error;
    if (error > tick)
      FAULT("VOBU %d at sector %u (%.3f s): cell %d elapsed %s, %.3f s from the start\n", i, sector,
            (double)played / 90000, c + 1, text(&dsi.dsi_gi.c_eltm, b2), (double)byEltm / 90000);
  }
  printf("VOBUs: %d, sectors %u-%u, presentation %.3f s, cell elapsed times within %.3f s of it\n", vobus,
         admap->vobu_start_sectors[0], admap->vobu_start_sectors[vobus - 1],
         (double)(ePtm[vobus - 1] - ptm0) / 90000, (double)maxEltmError / 90000);

  for (int a = 4; a < argc; ++a) {
    const uint32_t boundary = (uint32_t)strtoul(argv[a], NULL, 10);
    int i = 0;
    while (i + 1 < vobus && admap->vobu_start_sectors[i + 1] <= boundary)
      ++i;
    printf("boundary %u %.3f\n", boundary, (double)(sPtm[i] - ptm0) / 90000);
  }

  /* The time map: entry j points at the VOBU playing at (j + 1) time units. */
  const vts_tmap_t *tmap = &ifo->vts_tmapt->tmap[0];
  int lastChecked = 0;
  for (int j = 0; j < tmap->nr_of_entries; ++j) {
    const uint32_t sector = tmap->map_ent[j] & 0x7FFFFFFF;
    const int64_t at = (int64_t)(j + 1) * tmap->tmu * 90000;
    int i = 0;
    while (i < vobus && admap->vobu_start_sectors[i] != sector)
      ++i;
    if (i == vobus) {
      FAULT("time map entry %d (%d s) names sector %u, no VOBU start\n", j, (j + 1) * tmap->tmu, sector);
      continue;
    }
    const int64_t from = (int64_t)(sPtm[i] - ptm0), to = (int64_t)(ePtm[i] - ptm0);
    if (at < from || at >= to)
      FAULT("time map entry %d (%d s) names the VOBU of %.3f-%.3f s\n", j, (j + 1) * tmap->tmu,
            (double)from / 90000, (double)to / 90000);
    lastChecked = (j + 1) * tmap->tmu;
  }
  const int wanted = (int)((double)pgcFrames / fps / (tmap->tmu ? tmap->tmu : 1));
  printf("time map: %d entries every %d s, the last at %d s (%d expected)\n", tmap->nr_of_entries, tmap->tmu,
         lastChecked, wanted);
  if (tmap->nr_of_entries < wanted - 1 || tmap->nr_of_entries > wanted + 1)
    FAULT("%d time map entries for a %.1f s chain every %d s\n", tmap->nr_of_entries, (double)pgcFrames / fps,
          tmap->tmu);

  printf("%s: %d fault(s)\n", faults ? "FAILED" : "OK", faults);
  free(cellStart);
  free(sPtm);
  free(ePtm);
  DVDCloseFile(vobs);
  ifoClose(ifo);
  DVDClose(dvd);
  return faults ? 1 : 0;
}
