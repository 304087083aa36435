/*
 * Keeps one handler list per notice id. Registering or removing a handler builds a changed copy
 * and swaps it in, which lets a send go on with the list it took.
 */
#include "common/gamecore/NoticeCenter.h"

namespace Common::GameCore {

NoticeCenter& NoticeCenter::Instance() {
  static NoticeCenter instance;
  return instance;
}

void NoticeCenter::Register(int type, NoticeHandler action) {
  auto chain = std::make_shared<Chain>();
  if (auto it = m_NoticeDict.find(type); it != m_NoticeDict.end()) *chain = *it->second;
  chain->push_back(std::move(action));
  m_NoticeDict[type] = std::move(chain);
}

void NoticeCenter::Remove(int type, const NoticeHandler& action) {
  auto it = m_NoticeDict.find(type);
  if (it == m_NoticeDict.end()) return;
  const Chain& old = *it->second;
  // The test comes before the decrement, so the unsigned index visits 2, 1, 0 for three handlers
  // and stops without wrapping.
  for (std::size_t i = old.size(); i-- > 0;) {
    if (!old[i].SameAs(action)) continue;
    // An id never keeps an empty list, since HasId only looks for the key. The erase may free old,
    // so nothing reads it afterwards.
    if (old.size() == 1) {
      m_NoticeDict.erase(it);
      return;
    }
    auto chain = std::make_shared<Chain>(old);
    chain->erase(chain->begin() + static_cast<std::ptrdiff_t>(i));
    it->second = std::move(chain);
    return;
  }
}

void NoticeCenter::SentNotification(int type, const std::any& notice) {
  auto it = m_NoticeDict.find(type);
  if (it == m_NoticeDict.end()) return;
  std::shared_ptr<const Chain> chain = it->second;
  for (const NoticeHandler& handler : *chain) handler(type, notice);
}

std::size_t NoticeCenter::HandlerCount(int type) const {
  auto it = m_NoticeDict.find(type);
  return it == m_NoticeDict.end() ? 0 : it->second->size();
}

}  // namespace Common::GameCore
