/// The traffic-engineering library: its configuration, database and status, as far as we use them.
#pragma once

#include "platform/brumo/Dedup.h"
#include "platform/kerno/Kerno.h"
#include "platform/qor/Entity.h"

namespace Halvo {

using AppProfileId = U16;
using TrafficClass = U8;
using Dscp = U8;

/// A remote peer is known by the one handle of its address, `dedupValue()`.
using HalvoEndpointDedupTable = Brumo::DedupTable<Kerno::IpGenAddr>;
using HalvoEndpoint = HalvoEndpointDedupTable::Handle;

// Configuration.

class AppProfilePolicyRuleConfig : public Qor::Entity {
 public:
  QOR_ENTITY(AppProfilePolicyRuleConfig);
  QOR_KEY(258, ruleKey, U32);
  QOR_ATTR(259, appProfileName, Fenna::String);
  QOR_ATTR(260, actionName, Fenna::String);  ///< A load-balance profile; empty for no action.
  QOR_ATTR(261, trafficClass, TrafficClass);
  QOR_ATTR(262, dscp, Dscp);
};

/// The name of the action for traffic that matches no rule, if there is one.
struct DefaultAction {
  bool isSet = false;
  Fenna::String actionName;
  QOR_VALUE(DefaultAction, isSet, actionName);
};

class PolicyConfig : public Qor::Entity {
 public:
  QOR_ENTITY(PolicyConfig);
  QOR_KEY(258, policyName, Fenna::String);
  QOR_CHILDREN(259, rule, AppProfilePolicyRuleConfig);
  QOR_ATTR(260, defaultAction, DefaultAction);
  QOR_COUNTER(261, configVersion, U32);  ///< Commits the edits above; 0 until the first commit.
};

class VrfConfig : public Qor::Entity {
 public:
  QOR_ENTITY(VrfConfig);
  QOR_KEY(258, vrfName, L3::VrfName);
  QOR_ATTR(259, policyName, Fenna::String);
};

class HalvoCliConfig : public Qor::Entity {
 public:
  QOR_ENTITY(HalvoCliConfig);
  QOR_CHILDREN(259, halvoPolicyConfig, PolicyConfig);
  QOR_CHILDREN(260, halvoVrfConfig, VrfConfig);
};

// Working state.

class HalvoDb : public Qor::Entity {
 public:
  QOR_ENTITY(HalvoDb);
  QOR_KEY(130, name, Fenna::String);
  QOR_MAP(258, vrfNameToId, L3::VrfName, U32);
  QOR_MAP(259, vrfNameToVni, L3::VrfName, U16);
  QOR_ATTR(260, routerId, Kerno::IpGenAddr);
};

class HalvoCommonDir : public Qor::Entity {
 public:
  QOR_ENTITY(HalvoCommonDir);
  QOR_SET(258, halvoRemoteIpList, Kerno::IpGenAddr);
};

// Status.

struct HalvoRuleEntry {
  U32 ruleKey = 0;
  AppProfileId appProfileId = 0;
  Fenna::String actionName;
  TrafficClass trafficClass = 0;
  Dscp dscp = 0;
  QOR_VALUE(HalvoRuleEntry, ruleKey, appProfileId, actionName, trafficClass, dscp);

  std::string stringValue() const;
};

class HalvoRuleStatus : public Qor::Entity {
 public:
  QOR_ENTITY(HalvoRuleStatus);
  QOR_KEY(258, vrfName, L3::VrfName);
  QOR_SET(260, halvoRuleEntry, HalvoRuleEntry);
};

class HalvoStatusDir : public Qor::Entity {
 public:
  QOR_ENTITY(HalvoStatusDir);
  QOR_KEY(130, name, Fenna::String);
  QOR_ATTR(258, halvoType, U8);  ///< 0 is path selection.
  QOR_CHILDREN(259, halvoRuleStatus, HalvoRuleStatus);
  QOR_ATTR(260, skip, bool);  ///< Keeps the load balancer from its initial pass and VRF status.
};

/// A remote VTEP. The all-zero index is none.
struct HalvoRemoteVtepIndex {
  Kerno::IpAddr vtep;
  U32 qualifier = 0;
  QOR_VALUE(HalvoRemoteVtepIndex, vtep, qualifier);
};

class RemoteVtepMtuEntry : public Qor::Entity {
 public:
  QOR_ENTITY(RemoteVtepMtuEntry);
  QOR_KEY(258, vtepIndex, HalvoRemoteVtepIndex);
  QOR_ATTR(259, mtu, U16);
};

class DirectPathRemoteVtepMtuStatus : public Qor::Entity {
 public:
  QOR_ENTITY(DirectPathRemoteVtepMtuStatus);
  QOR_CHILDREN(258, dpRemoteVtepMtuTableEntry, RemoteVtepMtuEntry);
};

}  // namespace Halvo
