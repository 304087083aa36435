// Every fixed message key the game shows, and the patterns of the numbered ones. A test checks that the
// shipped message table has each of them in English, French and Japanese.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace Pellora::Data::MessageKeys {

// Toasts and failures.
inline constexpr std::string_view kVideoShowFailed = "video_show_failed";
// The quoted text is what has to match the message table; the constant's name matters only to C++
// code. A new fixed key takes three edits: its constant, an entry in kAll, and the array size
// there. With the size raised but the entry forgotten, kAll would end in an empty view; with the
// entry added but the size kept, the array does not compile.
inline constexpr std::string_view kSubscribeFail = "subscribe_fail";
inline constexpr std::string_view kNeedDollars = "need_dollars";
// Endings are not uniform across this group: some keys end in "fail", others in "failed" or
// "error". Use the constant instead of composing a key from an action and a result.
inline constexpr std::string_view kRedeemFailed = "redeem_failed";
inline constexpr std::string_view kBoxRewardSuccess = "box_reward_success";
inline constexpr std::string_view kBoxRewardFail = "box_reward_fail";
// The box and sign rewards each have their own success and failure key, so a change to one text
// leaves the other reward's message alone.
inline constexpr std::string_view kSignRewardFail = "sign_reward_fail";
inline constexpr std::string_view kSignRewardSuccess = "sign_reward_success";
inline constexpr std::string_view kToastDoubleCoin = "toast_double_coin";
inline constexpr std::string_view kToastDoubleLimit = "toast_double_limit";
inline constexpr std::string_view kMoreCardScratch = "more_card_scratch";
inline constexpr std::string_view kPurchaseFailed = "purchase_failed";
// This key extends "sub_btn_daily", which is kSubBtnDaily among the shop keys. They are two
// separate entries, so a text search for the shorter one finds both.
inline constexpr std::string_view kSubBtnDailyToast = "sub_btn_daily_toast";
inline constexpr std::string_view kWaitMoment = "wait_moment";
inline constexpr std::string_view kUploadFailed = "upload_failed";
inline constexpr std::string_view kAccessFailed = "access_failed";
inline constexpr std::string_view kImageError = "image_error";
inline constexpr std::string_view kSizeFailed = "size_failed";
inline constexpr std::string_view kJackpotInSpecial = "jackpot_in_special";
inline constexpr std::string_view kToastJackpotActive = "toast_jackpot_active";
// Differs from the key before it only by the "in" of "inactive", so swapping the two still
// compiles and still finds a text, just the opposite one.
inline constexpr std::string_view kToastJackpotInactive = "toast_jackpot_inactive";
inline constexpr std::string_view kThanksFeedback = "thanks_feedback";
inline constexpr std::string_view kEmailError = "email_error";
inline constexpr std::string_view kContentError = "content_error";
// Three keys contain "submit": this one, kSubmit and kFeedSubmit. Each is its own table entry.
inline constexpr std::string_view kSubmitSuccess = "submit_success";
inline constexpr std::string_view kServerError = "server_error";

// Side prop offer.
inline constexpr std::string_view kPropBigCoin = "prop_big_coin";
inline constexpr std::string_view kPropWallCoin = "prop_wall_coin";
inline constexpr std::string_view kPropCoinShower = "prop_coin_shower";
// The key says "xp", while the goods type and goods id in the code lists are named with "Exp" and
// "exp"; a search for one spelling misses the other.
inline constexpr std::string_view kPropXpCoin = "prop_xp_coin";
inline constexpr std::string_view kPropCoinBonus = "prop_coin_bonus";
inline constexpr std::string_view kPropCoinAttack = "prop_coin_attack";
inline constexpr std::string_view kPropCoinJackpot = "prop_coin_jackpot";
inline constexpr std::string_view kPropSpinCoin = "prop_spin_coin";
// The 25 is a fixed part of the key, not a placeholder, so nothing is filled in before the lookup.
inline constexpr std::string_view kProp25Coins = "prop_25_coins";
// The key has an underscore between the 4 and the d, which the constant's name does not show;
// "prop_4d" would be a different key.
inline constexpr std::string_view kProp4D = "prop_4_d";

// Main game screen and countdowns.
inline constexpr std::string_view kNextIn = "next_in";
// The prefix keeps its capital V. Comparing string views is case-sensitive, so
// "gameview_jackpot_btn" is not equal to this key.
inline constexpr std::string_view kGameViewJackpotBtn = "gameView_jackpot_btn";
inline constexpr std::string_view kGameViewTaskBtn = "gameView_task_btn";
// The S of "Shop" is a capital here, while the matching word in the neighbouring gameView keys is
// lower case. The table entry has to carry the same capital.
inline constexpr std::string_view kGameViewShopBtn = "gameView_Shop_btn";
inline constexpr std::string_view kGameViewRewardBtn = "gameView_reward_btn";
inline constexpr std::string_view kGameViewBoostBtn = "gameView_boost_btn";
inline constexpr std::string_view kBtnWall = "btn_wall";
inline constexpr std::string_view kJackpotEndTime = "jackpot_end_time";
inline constexpr std::string_view kAdTips = "ad_tips";
// The desktop shell's stand-in video and ad break.
inline constexpr std::string_view kAdOverlayVideo = "ad_overlay_video";
// The video and the break each have a main key and one ending in "_hint", four entries in total;
// both texts of a pair need translating together.
inline constexpr std::string_view kAdOverlayVideoHint = "ad_overlay_video_hint";
inline constexpr std::string_view kAdOverlayBreak = "ad_overlay_break";
inline constexpr std::string_view kAdOverlayBreakHint = "ad_overlay_break_hint";

// Lucky wheel.
inline constexpr std::string_view kCollect = "collect";
inline constexpr std::string_view kBtnDouble = "btn_double";
inline constexpr std::string_view kSpin = "spin";
// "spin" and "free_spin" are separate texts, so a change to the wording of one does not carry over
// to the other.
inline constexpr std::string_view kFreeSpin = "free_spin";

// Slot machine and prize dialogs.
inline constexpr std::string_view kSlotBtnSpinState1 = "slot_btn_spin_state1";
// This key is the beginning of the one above it, so a lookup or a search has to compare the whole
// key. The 1 in "state1" is literal text, and no other state is declared.
inline constexpr std::string_view kSlotBtnSpin = "slot_btn_spin";
inline constexpr std::string_view kSlotRewardTips = "slot_reward_tips";

// Scratch cards.
inline constexpr std::string_view kScratchBtnTicket = "scratch_btn_ticket";
inline constexpr std::string_view kScratchCardDes = "scratch_card_des";
inline constexpr std::string_view kScratchTips = "scratch_tips";

// Card flip game.
inline constexpr std::string_view kTranslateTitleDes = "translate_title_des";
// The fixed "translate_" keys share their prefix with the pattern kTranslateGoods. They cannot
// clash with it, because that pattern is completed with a goods id in digits and these end in
// words.
inline constexpr std::string_view kTranslateTips = "translate_tips";
inline constexpr std::string_view kTranslateBtnDraw = "translate_btn_draw";
inline constexpr std::string_view kTranslateBtnPlay = "translate_btn_play";
inline constexpr std::string_view kTranslateRewardTips = "translate_reward_tips";

// Shop.
inline constexpr std::string_view kStarterPack = "starter_pack";
inline constexpr std::string_view kShopTitleNickel = "shop_title_nickel";
inline constexpr std::string_view kLabelSale = "label_sale";
inline constexpr std::string_view kShopTitleBill = "shop_title_bill";
inline constexpr std::string_view kShopTitleFree = "shop_title_free";
inline constexpr std::string_view kFreeCoins = "free_coins";
// Not the same entry as kExchangeFreeDollars, whose key is this text with "exchange_" in front;
// the two can be worded differently.
inline constexpr std::string_view kFreeDollars = "free_dollars";
inline constexpr std::string_view kShopTitleVip = "shop_title_vip";
inline constexpr std::string_view kShopRestore = "shop_restore";
inline constexpr std::string_view kVipBtnDesc = "vip_btn_desc";
inline constexpr std::string_view kVipTitleDaily = "vip_title_daily";
inline constexpr std::string_view kVipSubtitleDaily = "vip_subtitle_daily";
// The daily and collection benefits each have a title, a subtitle and a description key, while
// "noad" has a title alone. Code that loops over the three benefits cannot expect a full set for
// each.
inline constexpr std::string_view kVipTitleNoad = "vip_title_noad";
inline constexpr std::string_view kVipTitleCollection = "vip_title_collection";
inline constexpr std::string_view kVipSubtitleCollection = "vip_subtitle_collection";
// The word order turns round here: titles run "vip_title_collection", descriptions
// "vip_collection_desc". One pattern cannot build both kinds of key.
inline constexpr std::string_view kVipCollectionDesc = "vip_collection_desc";
inline constexpr std::string_view kVipDailyDesc = "vip_daily_desc";
inline constexpr std::string_view kSubPremiumTitle = "sub_premium_title";
inline constexpr std::string_view kSubBtnFree = "sub_btn_free";
inline constexpr std::string_view kSubBtnDaily = "sub_btn_daily";
inline constexpr std::string_view kSubTitleReduce = "sub_title_reduce";
inline constexpr std::string_view kSubTitleUnlock = "sub_title_unlock";
// Stands beside "vip_subtitle_collection" with only the prefix changed, so check which of the two
// a screen uses before editing its text.
inline constexpr std::string_view kSubSubtitleCollection = "sub_subtitle_collection";
inline constexpr std::string_view kOfferEndIn = "offer_end_in";

// Subscription and promotion.
inline constexpr std::string_view kSubscribeDes1 = "subscribe_des1";
// The five description lines are numbered but are ordinary fixed keys, not a {0} pattern. Each
// therefore has its own place in kAll, and a sixth line would need its own constant and entry.
inline constexpr std::string_view kSubscribeDes2 = "subscribe_des2";
inline constexpr std::string_view kSubscribeDes3 = "subscribe_des3";
inline constexpr std::string_view kSubscribeDes4 = "subscribe_des4";
inline constexpr std::string_view kSubscribeDes5 = "subscribe_des5";
inline constexpr std::string_view kBtnContinue = "btn_continue";
// "btn_continue", "btn_continue_des" and "btn_continue_des_buy" each begin with the one before.
// Matching by prefix would confuse them, so compare the full key.
inline constexpr std::string_view kBtnContinueDes = "btn_continue_des";
inline constexpr std::string_view kBtnContinueDesBuy = "btn_continue_des_buy";
inline constexpr std::string_view kSubscribeGuide = "subscribe_guide";
inline constexpr std::string_view kSubscribePolicy = "subscribe_policy";
// Separate from kSettingTerm, so a new wording for the terms has to be made in both entries if
// both should change.
inline constexpr std::string_view kSubscribeTerm = "subscribe_term";
inline constexpr std::string_view kSubscribeWithout = "subscribe_without";
inline constexpr std::string_view kSubscribeFree = "subscribe_free";
inline constexpr std::string_view kSubscribeConfirm = "subscribe_confirm";
inline constexpr std::string_view kSubscribeRewardDes1 = "subscribe_reward_des1";
// These reward lines have their own numbering from 1 to 4; they do not continue the five
// "subscribe_des" lines.
inline constexpr std::string_view kSubscribeRewardDes2 = "subscribe_reward_des2";
inline constexpr std::string_view kSubscribeRewardDes3 = "subscribe_reward_des3";
inline constexpr std::string_view kSubscribeRewardDes4 = "subscribe_reward_des4";
inline constexpr std::string_view kBtnReward = "btn_reward";
inline constexpr std::string_view kSubtextDailyReward = "subtext_daily_reward";
inline constexpr std::string_view kSubtextCoin = "subtext_coin";
inline constexpr std::string_view kSubtextUnlock = "subtext_unlock";
inline constexpr std::string_view kSubtextNoad = "subtext_noad";
inline constexpr std::string_view kSubFreeTry = "sub_free_try";

// Playfield dialogs.
inline constexpr std::string_view kMoreCoinFree = "more_coin_free";
// The dialog keys shorten the word to "doll", here and in kBuyDollBtn, while other keys write
// "dollars". Search for both when looking for dollar texts.
inline constexpr std::string_view kMoreDollFree = "more_doll_free";
inline constexpr std::string_view kBuyCoinBtn = "buy_coin_btn";
inline constexpr std::string_view kBuyDollBtn = "buy_doll_btn";
// "morecoin" is one word in this key, unlike "more_coin_free" and "more_coin_time", so it will not
// turn up in a search for "more_coin".
inline constexpr std::string_view kBuyMorecoinBtn = "buy_morecoin_btn";
// A different entry from kBtnContinue, with the words in another order; the two are easily
// mistaken for each other.
inline constexpr std::string_view kMoreBtnContinue = "more_btn_continue";
inline constexpr std::string_view kMoreCoinTime = "more_coin_time";
inline constexpr std::string_view kRestartHave = "restart_have";
inline constexpr std::string_view kRestartAway = "restart_away";
inline constexpr std::string_view kRestartRule = "restart_rule";
inline constexpr std::string_view kRestartCoin = "restart_coin";
inline constexpr std::string_view kRecoverTitle = "recover_title";
inline constexpr std::string_view kRecoverCoinState = "recover_coin_state";
inline constexpr std::string_view kRecoverCoinName = "recover_coin_name";
inline constexpr std::string_view kRecoverCoinRule = "recover_coin_rule";
// The online and offline cases have matching state and rule keys, while the coin case also has a
// name key. Choosing between online and offline means switching both keys together, or the state
// and the rule shown would disagree.
inline constexpr std::string_view kRecoverOnlineState = "recover_online_state";
inline constexpr std::string_view kRecoverOnlineRule = "recover_online_rule";
inline constexpr std::string_view kRecoverOfflineState = "recover_offline_state";
inline constexpr std::string_view kRecoverOfflineRule = "recover_offline_rule";
// The key ends in "clam", as does kTaskBtnClam, whereas kDailyRewardClaim ends in "claim". The
// constant and the table must agree letter for letter, so a respelling has to be made in both at
// once.
inline constexpr std::string_view kBoxBtnClam = "box_btn_clam";
inline constexpr std::string_view kDailyName = "daily_name";

// Progress screens.
inline constexpr std::string_view kTaskBtnClam = "task_btn_clam";
inline constexpr std::string_view kTaskNewTime = "task_new_time";
inline constexpr std::string_view kTaskTips = "task_tips";
inline constexpr std::string_view kSignTips = "sign_tips";
inline constexpr std::string_view kDailyRewardClaim = "daily_reward_claim";
inline constexpr std::string_view kDailyRewardTips = "daily_reward_tips";
inline constexpr std::string_view kCollectCondition = "collect_condition";
inline constexpr std::string_view kCollectMiss = "collect_miss";
// One fixed text for the maximum; it takes no module number, unlike the numbered collection keys
// further down.
inline constexpr std::string_view kCollectMax = "collect_max";
inline constexpr std::string_view kCollectButtonUpgrade = "collect_button_upgrade";
inline constexpr std::string_view kCollectButtonReward = "collect_button_reward";
// The key mixes cases, with a capital U after "lv", and its last word is spelled just as in the
// constant's name. Changing either detail in the string alone would break the match with the
// table.
inline constexpr std::string_view kLvUpCointinue = "lvUp_cointinue";

// Rewards hub.
inline constexpr std::string_view kRewardBtnCoin = "reward_btn_coin";
inline constexpr std::string_view kRewardBtnDollars = "reward_btn_dollars";
inline constexpr std::string_view kRewardBtnSlot = "reward_btn_slot";
inline constexpr std::string_view kRewardBtnFortune = "reward_btn_fortune";
// Not to be confused with kCollect, whose key is the bare word "collect".
inline constexpr std::string_view kRewardBtnCollect = "reward_btn_collect";
inline constexpr std::string_view kRewardBtnScratch = "reward_btn_scratch";

// Settings, rating, feedback, help, retry.
inline constexpr std::string_view kSettingFeed = "setting_feed";
inline constexpr std::string_view kSettingPrivacy = "setting_privacy";
inline constexpr std::string_view kSettingMusic = "setting_music";
inline constexpr std::string_view kSettingContact = "setting_contact";
inline constexpr std::string_view kSettingSound = "setting_sound";
inline constexpr std::string_view kSettingTerm = "setting_term";
inline constexpr std::string_view kSettingVersion = "setting_version";
inline constexpr std::string_view kRateTip = "rate_tip";
inline constexpr std::string_view kSubmit = "submit";
inline constexpr std::string_view kFeedSubmit = "feed_submit";
inline constexpr std::string_view kContentPlaceholder = "content_placeholder";
// Field titles put "title" first, as in "title_email", but placeholders put it last, as in
// "email_placeholder". The email and content fields have both kinds; the attachment has a title
// only.
inline constexpr std::string_view kTitleEmail = "title_email";
inline constexpr std::string_view kTitleAttach = "title_attach";
inline constexpr std::string_view kFeedUpload = "feed_upload";
inline constexpr std::string_view kEmailPlaceholder = "email_placeholder";
inline constexpr std::string_view kTitleContent = "title_content";
inline constexpr std::string_view kStep1Desc = "step1_desc";
// The step number sits in the middle of the key and is fixed text; only two steps are declared.
inline constexpr std::string_view kStep2Desc = "step2_desc";
inline constexpr std::string_view kNetworkTip = "network_tip";
inline constexpr std::string_view kRetry = "retry";

// Cash exchange.
inline constexpr std::string_view kExchangeFreeDollars = "exchange_free_dollars";

// Numbered keys: {0} is 1 … 10 (collection module id / 100), or the goods id for "translate_{0}".
inline constexpr std::string_view kCollectLayer = "collect_layer{0}";
// Fill in the number before the lookup: module 300 gives 3 and so "collect_tips3", and module 1000
// gives "collect_tips10". The raw module id would name a key outside the 1 to 10 range.
inline constexpr std::string_view kCollectTips = "collect_tips{0}";
// Goods 1001 becomes "translate_1001". The three patterns are left out of kAll, because the text
// with {0} still in it is not a key of its own; a check that walks kAll therefore does not cover
// the numbered keys, and they have to be expanded number by number.
inline constexpr std::string_view kTranslateGoods = "translate_{0}";
// Display names of goods and menu functions use the id in decimal as the key ("1001", "100000").

inline constexpr std::array<std::string_view, 172> kAll = {
    kVideoShowFailed,
    kSubscribeFail,
    kNeedDollars,
    kRedeemFailed,
    kBoxRewardSuccess,
    kBoxRewardFail,
    kSignRewardFail,
    kSignRewardSuccess,
    kToastDoubleCoin,
    kToastDoubleLimit,
    kMoreCardScratch,
    kPurchaseFailed,
    kSubBtnDailyToast,
    kWaitMoment,
    kUploadFailed,
    kAccessFailed,
    kImageError,
    kSizeFailed,
    kJackpotInSpecial,
    kToastJackpotActive,
    kToastJackpotInactive,
    kThanksFeedback,
    kEmailError,
    kContentError,
    kSubmitSuccess,
    kServerError,
    kPropBigCoin,
    kPropWallCoin,
    kPropCoinShower,
    kPropXpCoin,
    kPropCoinBonus,
    kPropCoinAttack,
    kPropCoinJackpot,
    kPropSpinCoin,
    kProp25Coins,
    kProp4D,
    kNextIn,
    kGameViewJackpotBtn,
    kGameViewTaskBtn,
    kGameViewShopBtn,
    kGameViewRewardBtn,
    kGameViewBoostBtn,
    kBtnWall,
    kJackpotEndTime,
    kAdTips,
    kAdOverlayVideo,
    kAdOverlayVideoHint,
    kAdOverlayBreak,
    kAdOverlayBreakHint,
    kCollect,
    kBtnDouble,
    kSpin,
    kFreeSpin,
    kSlotBtnSpinState1,
    kSlotBtnSpin,
    kSlotRewardTips,
    kScratchBtnTicket,
    kScratchCardDes,
    kScratchTips,
    kTranslateTitleDes,
    kTranslateTips,
    kTranslateBtnDraw,
    kTranslateBtnPlay,
    kTranslateRewardTips,
    kStarterPack,
    kShopTitleNickel,
    kLabelSale,
    kShopTitleBill,
    kShopTitleFree,
    kFreeCoins,
    kFreeDollars,
    kShopTitleVip,
    kShopRestore,
    kVipBtnDesc,
    kVipTitleDaily,
    kVipSubtitleDaily,
    kVipTitleNoad,
    kVipTitleCollection,
    kVipSubtitleCollection,
    kVipCollectionDesc,
    kVipDailyDesc,
    kSubPremiumTitle,
    kSubBtnFree,
    kSubBtnDaily,
    kSubTitleReduce,
    kSubTitleUnlock,
    kSubSubtitleCollection,
    kOfferEndIn,
    kSubscribeDes1,
    kSubscribeDes2,
    kSubscribeDes3,
    kSubscribeDes4,
    kSubscribeDes5,
    kBtnContinue,
    kBtnContinueDes,
    kBtnContinueDesBuy,
    kSubscribeGuide,
    kSubscribePolicy,
    kSubscribeTerm,
    kSubscribeWithout,
    kSubscribeFree,
    kSubscribeConfirm,
    kSubscribeRewardDes1,
    kSubscribeRewardDes2,
    kSubscribeRewardDes3,
    kSubscribeRewardDes4,
    kBtnReward,
    kSubtextDailyReward,
    kSubtextCoin,
    kSubtextUnlock,
    kSubtextNoad,
    kSubFreeTry,
    kMoreCoinFree,
    kMoreDollFree,
    kBuyCoinBtn,
    kBuyDollBtn,
    kBuyMorecoinBtn,
    kMoreBtnContinue,
    kMoreCoinTime,
    kRestartHave,
    kRestartAway,
    kRestartRule,
    kRestartCoin,
    kRecoverTitle,
    kRecoverCoinState,
    kRecoverCoinName,
    kRecoverCoinRule,
    kRecoverOnlineState,
    kRecoverOnlineRule,
    kRecoverOfflineState,
    kRecoverOfflineRule,
    kBoxBtnClam,
    kDailyName,
    kTaskBtnClam,
    kTaskNewTime,
    kTaskTips,
    kSignTips,
    kDailyRewardClaim,
    kDailyRewardTips,
    kCollectCondition,
    kCollectMiss,
    kCollectMax,
    kCollectButtonUpgrade,
    kCollectButtonReward,
    kLvUpCointinue,
    kRewardBtnCoin,
    kRewardBtnDollars,
    kRewardBtnSlot,
    kRewardBtnFortune,
    kRewardBtnCollect,
    kRewardBtnScratch,
    kSettingFeed,
    kSettingPrivacy,
    kSettingMusic,
    kSettingContact,
    kSettingSound,
    kSettingTerm,
    kSettingVersion,
    kRateTip,
    kSubmit,
    kFeedSubmit,
    kContentPlaceholder,
    kTitleEmail,
    kTitleAttach,
    kFeedUpload,
    kEmailPlaceholder,
    kTitleContent,
    kStep1Desc,
    kStep2Desc,
    kNetworkTip,
    kRetry,
    kExchangeFreeDollars,
};

}  // namespace Pellora::Data::MessageKeys
