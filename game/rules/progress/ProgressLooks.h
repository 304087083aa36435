// What the progress screens show, worked out from the models and the tables with no view framework: the
// task screen (rows, chest, sign-in boxes, midnight countdown), the collection screen and its reward
// dialog, and the level-up dialog. The views only copy these into their widgets.
#pragma once

#include <string>
#include <vector>

#include "common/gamecore/time/TimeMgr.h"

namespace Game {

struct TaskRowLook {
  enum class Button { Bill, Claim, Done };
  int taskId = 0;
  std::string rewardIcon;  // sprite of the "Goods" atlas
  std::string text;
  std::string progress;  // "{0}/{1}"
  float fill = 0;        // slider, 0 ... 1
  int price = 0;         // bills on the bill button
  Button button = Button::Bill;
};

struct SignBoxLook {
  int day = 0;
  int goodsId = 0;
  int count = 0;
  bool claimed = false;
  bool next = false;  // highlighted: today's claim is open and this is the day it pays
};

struct TaskScreenLook {
  std::vector<TaskRowLook> rows;
  int finishedMarks = 0;
  bool chestLight = false;   // unopened
  bool chestOpened = false;  // the open mark
  bool chestFinish = false;  // the animator's "finish" flag: unopened and every row finished
  std::vector<SignBoxLook> days;
  std::string countdown;  // "task_new_time" with the time left to midnight
  int secondsToMidnight = 0;
};

struct PieceLook {
  int goodsId = 0;
  std::string icon;
  std::string text;  // "held/needed", or "collect_miss" when none is held
};

struct CollectRowLook {
  int moduleId = 0;
  std::string name;      // "collect_layer{n}"
  std::string subtitle;  // the open level while locked, else " - " and the module's tip
  int stars = 0;
  bool locked = false;
  bool maxed = false;  // level 10: "collect_max" instead of pieces
  std::string maxText;
  std::vector<PieceLook> pieces;
  bool canUpgrade = false;
  std::string buttonText;
  std::string buttonSprite;
};

struct CollectRewardLook {
  std::string name;
  std::string tip;
  std::string pieceIcon;  // the first piece the current level needs
};

struct LevelUpLook {
  struct Item {
    std::string icon;
    std::string atlas;  // "Goods" for rewards, "Icons" for functions
    std::string count;  // "X{0}"; empty for a function
    std::string name;
  };
  int level = 0;
  std::vector<Item> grid;
  bool gridVisible = false;
};

class ProgressLooks {
 public:
  // "hh:mm:ss" with total hours.
  static std::string TimeText(int seconds);
  static TaskScreenLook TaskScreen(Common::GameCore::DateTime now);
  static std::vector<SignBoxLook> SignBoxes();
  static std::vector<CollectRowLook> CollectScreen();
  static CollectRewardLook CollectReward(int moduleId);
  static LevelUpLook LevelUp(int level);
};

}  // namespace Game
