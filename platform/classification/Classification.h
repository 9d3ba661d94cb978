/// The classification library: which application profiles a policy tells apart, and where.
#pragma once

#include "platform/qor/Entity.h"

namespace Classification {

class FeaturePolicy : public Qor::Entity {
 public:
  QOR_ENTITY(FeaturePolicy);
  QOR_KEY(130, name, Fenna::String);
  QOR_MAP(131, appProfilePriority, U32, Fenna::String);
  QOR_COUNTER(132, version, U32);
};

QOR_ENUM(TargetType, vrf, intf);

// The policy is named by a string, not held by pointer, so an entry here does not keep a
// FeaturePolicy alive.
class AppliedPolicy : public Qor::Entity {
 public:
  QOR_ENTITY(AppliedPolicy);
  QOR_KEY(130, targetType, TargetType);
  QOR_MAP(131, policyForTarget, Fenna::String, Fenna::String);
};

class FeaturePolicyDir : public Qor::Entity {
 public:
  QOR_ENTITY(FeaturePolicyDir);
  QOR_CHILDREN(130, featurePolicy, FeaturePolicy);
  QOR_CHILDREN(131, appliedPolicy, AppliedPolicy);
};

// The name is the key and the number the value, so a name has one number at most, while the map
// itself lets two names share one.
class AppProfileIdMap : public Qor::Entity {
 public:
  QOR_ENTITY(AppProfileIdMap);
  QOR_MAP(131, nameToId, Fenna::String, U32);
};

}  // namespace Classification
