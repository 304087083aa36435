// The arcade cabinets around the tables, for the eye only (no colliders).
//
//   main     the back panel with its chasing bulbs, the lit marquee on top, the side columns with metal
//            trim and glass rails, and below the playfield's front edge the cabinet front and the tray the
//            winnings fall into
//   jackpot  the prize table's, in gold and red: a lit "JACKPOT" marquee on a sunburst back panel ringed by
//            chasing lamps and gold twinkles, gold side columns with red inlays and framed glass, glints on
//            the glass, a lamp row under the front edge and a tray of winnings
//
// Each shows with its table: the jackpot cabinet only during the jackpot stage, the main one otherwise.
// Pieces of one finish share a built-in mesh and a material, so each finish is one instanced draw.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/GameObject.h"

namespace engine {
struct Material;
}

namespace Game {

class Cabinet {
 public:
  // The jackpot cabinet stands around the jackpot table when there is one.
  Cabinet();
  // Moves the lamps to `seconds` of game time, so the same time always shows the same lamps.
  void Animate(double seconds);

  // The jackpot cabinet's lamps chase round the marquee in runs of four, then all flash together between
  // their two colours.
  enum class Lamp { Off, On, Alt };
  static Lamp JackpotLamp(int index, double seconds);

 private:
  struct Lamps {
    engine::ObjectHandle root;
    std::vector<engine::ObjectHandle> bulbs;
  };
  void Light(Lamps& lamps, bool jackpot, double seconds);

  Lamps m_main, m_jackpot;
  std::shared_ptr<engine::Material> m_on, m_off, m_alt;
  int m_lastStep = -1;
  int m_shown = -1;  // 1: the jackpot cabinet, 0: the main one
};

}  // namespace Game
