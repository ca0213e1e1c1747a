// The dispatch tables: slot k holds the routines of move kind k; slot 0 and
// the variation markers 61..63 stay empty, they are never made.
#include <iterator>

#include "board/make.h"

// Fills both dispatch tables from one list. Call it before the first move goes through make_table
// or unmake_table. A second call only writes the same pointers again.
void init_move_tables() {
  // Keeping make and unmake in one row ties each pair to a single kind, so the two tables cannot
  // drift apart by position.
  struct entry {
    uint32_t kind;
    make_fn make, unmake;
  };
  // Rows may stand in any order, because the loop stores by r.kind and not by row number. They
  // follow the enum here, which makes a gap easier to spot.
  static constexpr entry routines[] = {
      {PXH, make_pxh, unmake_pxh},
      {PXW, make_pxw, unmake_pxw},
      {PXG, make_pxg, unmake_pxg},
      {PXS, make_pxs, unmake_pxs},
      {PXP, make_pxp, unmake_pxp},
      {PXP_EP, make_pxp_ep, unmake_pxp_ep},
      {PXH_PROM_H, make_pxh_prom_h, unmake_pxh_prom_h},
      {PXH_PROM_W, make_pxh_prom_w, unmake_pxh_prom_w},
      {PXH_PROM_G, make_pxh_prom_g, unmake_pxh_prom_g},
      {PXH_PROM_S, make_pxh_prom_s, unmake_pxh_prom_s},
      {PXW_PROM_H, make_pxw_prom_h, unmake_pxw_prom_h},
      {PXW_PROM_W, make_pxw_prom_w, unmake_pxw_prom_w},
      {PXW_PROM_G, make_pxw_prom_g, unmake_pxw_prom_g},
      {PXW_PROM_S, make_pxw_prom_s, unmake_pxw_prom_s},
      {PXG_PROM_H, make_pxg_prom_h, unmake_pxg_prom_h},
      {PXG_PROM_W, make_pxg_prom_w, unmake_pxg_prom_w},
      {PXG_PROM_G, make_pxg_prom_g, unmake_pxg_prom_g},
      {PXG_PROM_S, make_pxg_prom_s, unmake_pxg_prom_s},
      {PXS_PROM_H, make_pxs_prom_h, unmake_pxs_prom_h},
      {PXS_PROM_W, make_pxs_prom_w, unmake_pxs_prom_w},
      {PXS_PROM_G, make_pxs_prom_g, unmake_pxs_prom_g},
      {PXS_PROM_S, make_pxs_prom_s, unmake_pxs_prom_s},
      {SXH, make_sxh, unmake_sxh},
      {SXW, make_sxw, unmake_sxw},
      {SXG, make_sxg, unmake_sxg},
      {SXS, make_sxs, unmake_sxs},
      {SXP, make_sxp, unmake_sxp},
      {GXH, make_gxh, unmake_gxh},
      {GXW, make_gxw, unmake_gxw},
      {GXG, make_gxg, unmake_gxg},
      {GXS, make_gxs, unmake_gxs},
      {GXP, make_gxp, unmake_gxp},
      {WXH, make_wxh, unmake_wxh},
      {WXW, make_wxw, unmake_wxw},
      {WXG, make_wxg, unmake_wxg},
      {WXS, make_wxs, unmake_wxs},
      {WXP, make_wxp, unmake_wxp},
      {HXH, make_hxh, unmake_hxh},
      {HXW, make_hxw, unmake_hxw},
      {HXG, make_hxg, unmake_hxg},
      {HXS, make_hxs, unmake_hxs},
      {HXP, make_hxp, unmake_hxp},
      {KXH, make_kxh, unmake_kxh},
      {KXW, make_kxw, unmake_kxw},
      {KXG, make_kxg, unmake_kxg},
      {KXS, make_kxs, unmake_kxs},
      {KXP, make_kxp, unmake_kxp},
      {CASTLE_00, make_castle_00, unmake_castle_00},
      {CASTLE_000, make_castle_000, unmake_castle_000},
      {P_PROM_H, make_p_prom_h, unmake_p_prom_h},
      {P_PROM_W, make_p_prom_w, unmake_p_prom_w},
      {P_PROM_G, make_p_prom_g, unmake_p_prom_g},
      {P_PROM_S, make_p_prom_s, unmake_p_prom_s},
      {P_MOVE, make_p_move, unmake_p_move},
      {S_MOVE, make_s_move, unmake_s_move},
      {G_MOVE, make_g_move, unmake_g_move},
      {W_MOVE, make_w_move, unmake_w_move},
      {H_MOVE, make_h_move, unmake_h_move},
      {K_MOVE, make_k_move, unmake_k_move},
      {NULL_MOVE, make_null_move, unmake_null_move},
  };
  // Kinds 1 to 60 need 60 rows, and NULL_MOVE is 60: 47 captures, 2 castlings, 4 push promotions,
  // 6 quiet moves and the null move. Only the number of rows is compared, so a new kind needs both
  // its own row and a place in the enum that keeps NULL_MOVE last among the playable kinds.
  static_assert(std::size(routines) == NULL_MOVE);
  for (const entry& r : routines) {
    // Slots without a row are not written at all.
    make_table[r.kind] = r.make;
    unmake_table[r.kind] = r.unmake;
  }
}
