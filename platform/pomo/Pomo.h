/// The probe-session library's tables. A session that a table lacks reads as the empty record.
#pragma once

#include "platform/qor/Entity.h"
#include "platform/tessel/Tessel.h"

namespace Pomo {

struct PomoSessKey {
  U32 vrfId = 0;
  U16 pathIndex = 0;  ///< The library does not know our limit, so it may be any number.
  U8 trafficClass = 0;
  QOR_VALUE(PomoSessKey, vrfId, pathIndex, trafficClass);
};

}  // namespace Pomo

namespace PomoTessel {

struct PomoSessionState {
  Pomo::PomoSessKey key;
  bool active = false;
  U64 lastActiveTime = 0;  ///< 0 for a session that has never been active.
  QOR_VALUE(PomoSessionState, key, active, lastActiveTime);
};

class PomoSessStateStatus : public Qor::Entity, public Tessel::TesselMapBase {
 public:
  QOR_ENTITY(PomoSessStateStatus);
  MEMPA_VALUES(258, sessionState, PomoSessionState, key);
};

struct PomoSessCharacData {
  Pomo::PomoSessKey key;
  bool valid = false;
  QOR_VALUE(PomoSessCharacData, key, valid);
};

struct PomoSessPmtuStatus {
  Pomo::PomoSessKey key;
  U16 pmtu = 0;  ///< 0 until it has been measured.
  QOR_VALUE(PomoSessPmtuStatus, key, pmtu);
};

class PomoSessStatus : public Qor::Entity, public Tessel::TesselMapBase {
 public:
  QOR_ENTITY(PomoSessStatus);
  MEMPA_VALUES(258, characData, PomoSessCharacData, key);
  MEMPA_VALUES(262, pmtuStatus, PomoSessPmtuStatus, key);
};

}  // namespace PomoTessel
