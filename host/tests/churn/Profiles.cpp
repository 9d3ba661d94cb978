// The STUN server profile names of each WAN id, as they change. A name comes to a WAN id or leaves
// it only as the map that feeds the WAN id says at that moment: the address's map where the group
// lists the WAN id's address, else the interface's. What a WAN id keeps from an earlier map is
// history, and the comparison with a fresh start leaves it out.
#include "host/tests/churn/Rig.h"
#include "pathgroup/RovaPathGroupDirSm.h"
#include "platform/qorfenna/ReactorMap.h"

namespace Rova::Churn {

class Rig::ProfileWatch final : public Fenna::Reactor {
 public:
  ProfileWatch(Rig& rig, const Ptr<const RovaDb>& db) : rig_(rig) {
    groups_.follow(db, RovaDb::pathGroupInfoId);
  }

 private:
  struct GroupWatch;

  struct NamesWatch final : Qor::NotifieeConst<StunServerProfile, GroupWatch> {
    NamesWatch(Ptr<const StunServerProfile> profiles, GroupWatch& group)
        : NotifieeConst(std::move(profiles), group) {
      watch(notifier(), StunServerProfile::serverProfileId, &NamesWatch::handleName);
    }

    void handleName(const String& name) {
      Rig& rig = owner().rig();
      const PathGroupInfo& info = *owner().notifier();
      const RovaWanId wanId = notifier()->wanId();
      // A group that is on its way out goes by the configuration that it was made with.
      const auto config = rig.state().cliConfig()->pathGroupConfig(info.name());
      const auto lifecycle =
          rig.isRunning() ? rig.directory().pgLifecycleInfo().get(info.name()) : nullptr;
      if (!config || !lifecycle || lifecycle->pgState() != LifecycleState::created) return;
      if (!info.localPgInfoHas(wanId)) return;
      const PathGroupLocalInfo local = info.localPgInfo(wanId);
      const bool byAddress = config->localIpHas(local.localIp);
      const bool configured =
          byAddress ? config->ipStunConfigHas(local.localIp) &&
                          config->ipStunConfig(local.localIp)->serverProfileHas(name)
                    : config->intfStunConfigHas(local.localIntf) &&
                          config->intfStunConfig(local.localIntf)->serverProfileHas(name);
      const bool has = notifier()->serverProfileHas(name);
      if (has == configured) return;
      std::string& fault = rig.profileFault_;
      if (fault.empty()) {
        fault = fmt::format("{} {} of WAN id {} in {}, while the {} map {} it",
                            has ? "got" : "lost", name, wanId, info.name(),
                            byAddress ? "address's" : "interface's", configured ? "has" : "lacks");
      }
    }
  };

  struct GroupWatch final : Qor::NotifieeConst<PathGroupInfo, ProfileWatch> {
    GroupWatch(Ptr<const PathGroupInfo> info, ProfileWatch& watch)
        : NotifieeConst(std::move(info), watch) {
      profiles_.follow(notifier(), PathGroupInfo::stunServerProfileId);
    }

    Rig& rig() const { return owner().rig_; }

    QorFenna::ReactorMap<RovaWanId, NamesWatch> profiles_{*this};
  };

  Rig& rig_;
  QorFenna::ReactorMap<String, GroupWatch> groups_{*this};
};

void Rig::watchProfiles() {
  if (profileDb_ == state().rovaDb()) return;
  profileDb_ = state().rovaDb();
  profileWatch_ = Fenna::make<ProfileWatch>(*this, profileDb_);
}

void Rig::checkProfiles() {
  const std::string fault = std::exchange(profileFault_, {});
  CHURN_DEMAND(fault.empty(), "a WAN id has the names of the map that feeds it", "{}", fault);
}

}  // namespace Rova::Churn
