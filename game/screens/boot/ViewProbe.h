// For drivers of real input (the window tests): once an open view has stopped moving, one line on stdout
//   probe {"view":"TaskView","buttons":{"Panel/btn_close":[x,y],...},"texts":{"Panel/lb_num":"3",...}}
// with the window-pixel centre of every button and toggle a click there would reach, every shown text, and
// "toggles":{path:on} when the view has any, "animators":{path:state} for its running animations,
// "overflow":[path…] for texts too long for their box even shrunk and cut short, "blank":[path…] for labels
// given a message key that show nothing. A view that closes gives  probe {"view":"TaskView","closed":true}.
#pragma once

#include <map>
#include <string>

namespace engine::ui {
class UISystem;
}

namespace Game {

class ViewProbe {
 public:
  explicit ViewProbe(engine::ui::UISystem& ui) : m_ui(ui) {}
  // Once a frame, after layout.
  void Frame();

 private:
  struct Seen {
    std::string last;     // the line reported
    std::string pending;  // the buttons' centres of the frames since they last moved
    int stillFrames = 0;
    bool open = false;
  };
  engine::ui::UISystem& m_ui;
  std::map<std::string, Seen> m_seen;
};

}  // namespace Game
