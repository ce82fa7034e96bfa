// A clinical database: patients, their stays, examinations, diagnoses and disease signs.
// The first rows of each table carry, one by one, the cases the report sheets must show
// (gaps in the directories, empty addresses, odd flags), so that even a tiny demo has them;
// later rows carry them at small random rates.
#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

#include "DemoData.h"
#include "Encoding.h"
#include "RowInserter.h"

namespace demo {
namespace {

// Fills the tables of a demo clinic with random rows and returns how many went into each.
// FillClinical makes one ClinicalFiller, whose Fill writes directories, cards, stays, examinations
// and the institution's details in that order. The order carries data: Cards leaves a Patient for
// each card, Stays reads them and leaves a StaySpan for each stay, and Examinations dates most of
// its rows from those. One generator serves all draws, so adding or removing a draw changes the
// rows after it. Random values are drawn first, and a switch on the row's position then lays the
// fixed cases over them.
struct Patient {
  bool female = false;
  int age = 0;
  Ward ward = Therapy;
  bool rural = false;
};

struct StaySpan {
  int nom;
  TDate admitted;
  int days;
};

// Cases that the first cards, stays and examinations carry, by their position.
namespace card_case {
// Positions count from 0 and card numbers from 1, so position 7 is card 8. A short table lacks the
// later cases: 10 stays give 7 cards, which leaves out positions 7 to 9.
constexpr int LpuMissing = 0, RaionMissing = 1, NoPlaceNoAddress = 2, NoPlace = 3, NoAddress = 4, NoDiagnosis = 5,
              OneDiagnosis = 6, SeveralDiagnoses = 7, DiagnosisMissing = 8, NoLpuNoRaion = 9;
}
namespace stay_case {
constexpr int DoctorMissing = 0, DoctorNull = 1, RegimeMissing = 2, ResultMissing = 3, OutcomeMissing = 4,
              FirstNull = 5, FirstOther = 6, EndNull = 7, EndOther = 8, Unfinished = 9, NoCard = 10, FirstTime = 11,
              Repeated = 12;
// Counted from 0 again, on the same stays: the sign rows have a switch of their own, so the first
// stay carries both DoctorMissing and NoSigns.
constexpr int NoSigns = 0, OneSign = 1, SeveralSigns = 2, SignMissing = 3;
}  // namespace stay_case
namespace exam_case {
// SameDayFirst has to come before SameDaySecond, because the second row copies the date that the
// first one stored.
constexpr int NoCard = 0, KindMissing = 1, SecondKindMissing = 2, KindNull = 3, PatientLpuMissing = 4,
              PatientRaionMissing = 5, SameDayFirst = 6, SameDaySecond = 7, NoDoctor = 8;
}

struct DayRange {
  int shortest, longest;
};
// Indexed by Ward, so the rows must follow the order of that enum. With a row too few it would
// still compile and give the last ward stays of 0 days.
constexpr std::array<DayRange, WardCount> StayLength{{
    {7, 14}, {8, 16}, {9, 18}, {3, 12}, {5, 20}, {5, 10}, {3, 9}, {5, 12}, {7, 14},
}};

class ClinicalFiller {
 public:
  // Prepares the lists to draw from and writes no row. Cards number three quarters of the stays,
  // rounded down but at least 1: 100 stays give 75 cards, while 1 stay gives 0, raised to 1. The
  // remaining stays are for patients who return.
  ClinicalFiller(TIBDatabase& database, TIBTransaction& transaction, const Institution& institution,
                 const ClinicalSize& size, DemoRandom random, TDate lastDay)
      : db_(database),
        tr_(transaction),
        in_(institution),
        v_(DemoVocabulary()),
        size_(size),
        random_(random),
        lastDay_(lastDay),
        cards_(std::max<long long>(1, size.stays * 3 / 4)) {
    for (const Diagnosis& diagnosis : v_.diagnoses) {
      byWard_[diagnosis.ward].push_back(&diagnosis);
      if (diagnosis.ward == Therapy || diagnosis.ward == Neurology) byWard_[DayCare].push_back(&diagnosis);
    }
    for (const int code : in_.examKinds) {
      const auto kind = std::find_if(v_.exams2.begin(), v_.exams2.end(), [&](const ExamKind& k) { return k.code == code; });
      // Thrown before the first row is written: the kind's parent and weight are needed later, and
      // its code has to be in the directory that Directories fills.
      if (kind == v_.exams2.end()) throw std::logic_error("an examination the directory does not hold");
      // The two lists grow together, since an index drawn from the weights is used to look up the
      // kind.
      examKinds_.push_back(&*kind);
      examWeights_.push_back(kind->weight);
    }
    for (const District& district : in_.districts) districtWeights_.push_back(district.weight);
  }

  // Meant for one call per object: a second would number its rows from 1 again, while patients_
  // and spans_ still held the earlier entries.
  TableCounts Fill() {
    TableCounts counts;
    Directories(counts);
    Cards(counts);
    Stays(counts);
    Examinations(counts);
    Details(counts);
    return counts;
  }

 private:
  RowInserter Inserter(const std::string& table, const std::string& columns) {
    return RowInserter(db_, tr_, table, columns);
  }

  void Codes(TableCounts& counts, const std::string& table, const std::string& key, const std::vector<Code>& codes) {
    RowInserter insert = Inserter(table, key + ", NAME");
    for (const Code& code : codes) insert.Int(code.code).Text(code.name).Insert();
    counts.push_back({table, insert.Rows()});
  }

  void Directories(TableCounts& counts) {
    Codes(counts, "SP_LPU", "KOD_LPU", in_.lpus);
    std::vector<Code> districts;
    for (const District& district : in_.districts) districts.push_back({district.code, district.name});
    Codes(counts, "SP_RAION", "COD_RAION", districts);
    {
      RowInserter insert = Inserter("SP_VR", "COD_VR, FAM, NAM, OTCH");
      for (const Doctor& d : in_.doctors) insert.Int(d.code).Text(d.fam).Text(d.nam).Text(d.otch).Insert();
      counts.push_back({"SP_VR", insert.Rows()});
    }
    Codes(counts, "SP_REGIM", "N_REG", v_.regimes);
    Codes(counts, "SP_RESULT", "COD_RES", v_.results);
    Codes(counts, "SP_ISHOD", "COD_ISH", v_.outcomes);
    Codes(counts, "SP_ISSLED", "N_ISSL", v_.exams1);
    std::vector<Code> second;
    for (const ExamKind& kind : v_.exams2) second.push_back({kind.code, kind.name});
    Codes(counts, "SP_ISSLED2", "N_ISSL2", second);
    Codes(counts, "SP_PRIZ_BOL", "N_PRBOL", v_.signs);
    {
      RowInserter insert = Inserter("DIAG7", "NOM7, KOD, NAME");
      for (const Diagnosis& d : v_.diagnoses) insert.Int(d.nom7).Text(d.kod).Text(d.name).Insert();
      counts.push_back({"DIAG7", insert.Rows()});
    }
  }

  // The ward a patient of this kind is treated in here.
  Ward Available(Ward ward) const {
    // Trauma falls back on Surgery where there is one. Other absent wards become Therapy, which is
    // returned without a look at the list.
    const auto has = [&](Ward w) { return std::find(in_.wards.begin(), in_.wards.end(), w) != in_.wards.end(); };
    if (has(ward)) return ward;
    if (ward == Trauma && has(Surgery)) return Surgery;
    return Therapy;
  }

  // Draws sex, then age, then a ward that fits both. The rural flag stays false until Cards has
  // drawn the locality.
  Patient NewPatient() {
    Patient p;
    p.female = random_.Percent(54);
    if (random_.Percent(15)) {
      p.age = random_.Between(0, 17);
      constexpr std::array<Ward, 4> wards{Pediatrics, Surgery, Trauma, Infectious};
      p.ward = wards[random_.Weighted({60, 15, 15, 10})];
    } else {
      constexpr std::array<DayRange, 4> ages{{{18, 39}, {40, 59}, {60, 74}, {75, 95}}};
      const DayRange range = ages[random_.Weighted({25, 30, 30, 15})];
      p.age = random_.Between(range.shortest, range.longest);
      // The weights are shares of their sum, not percentages. They add up to 104 for a woman of 50
      // and to 80 for a man of 30, so the first ward gets 25 of 104 or 25 of 80.
      const int heart = p.age >= 40 ? 18 : 3;
      const int women = p.female && p.age < 80 ? 9 : 0;
      // The index becomes the Ward, so the nine weights follow the enum's order. The sixth is 0:
      // this draw sends no adult to that ward.
      p.ward = static_cast<Ward>(random_.Weighted({25, heart, 13, 15, 10, 0, women, 5, 9}));
    }
    p.ward = Available(p.ward);
    return p;
  }

  std::string Address(bool town) {
    std::string address = random_.Pick(v_.streets) + houseText_ + std::to_string(random_.Between(1, 120));
    if (town && random_.Percent(75)) address += flatText_ + std::to_string(random_.Between(1, 180));
    return address;
  }

  // Writes each card and then its diagnoses, through two inserters open side by side. Stays relies
  // on patients_[i] being card i + 1, so each pass must add exactly one entry.
  void Cards(TableCounts& counts) {
    RowInserter card = Inserter("KARTA", "NOM, FAM, IMJA, OTCH, VOZR, KOD_LPU, COD_RAION, NAS_PUNKT, ADRES");
    RowInserter diagnosis = Inserter("DIAG_PACIEN", "NOM, NOM7");
    patients_.reserve(static_cast<std::size_t>(cards_));
    for (long long index = 0; index < cards_; ++index) {
      const Patient p = NewPatient();
      patients_.push_back(p);
      const NamePair& surname = random_.Pick(v_.surnames);
      const bool child = p.age < 18;
      const std::string& name = p.female ? random_.Pick(child ? v_.childFemaleNames : v_.femaleNames)
                                         : random_.Pick(child ? v_.childMaleNames : v_.maleNames);
      const NamePair& patronymic = random_.Pick(v_.patronymics);

      const District& district = in_.districts[random_.Weighted(districtWeights_)];
      std::vector<int> localityWeights;
      for (const Locality& l : district.localities) localityWeights.push_back(l.weight);
      const Locality& locality = district.localities[random_.Weighted(localityWeights)];
      // Set on the stored copy, because p went into the vector before the locality was drawn.
      patients_.back().rural = !locality.town;
      std::string place = locality.name;
      std::string address = Address(locality.town);
      std::optional<int> lpu = child && in_.childrenLpu != 0 && district.code == in_.districts.front().code
                                   ? in_.childrenLpu
                                   : random_.Pick(district.lpus);
      std::optional<int> raion = district.code;
      if (random_.Percent(0.7)) lpu = missing::Lpu;
      if (random_.Percent(0.5)) lpu.reset();
      if (random_.Percent(0.5)) raion = missing::Raion;
      if (random_.Percent(0.7)) place.clear();
      if (random_.Percent(1.5)) address.clear();

      // The index drawn is itself the number of diagnoses: 0 for 12 cards in 100, 1 for 43, and so
      // on up to 4 for 7.
      int diagnoses = static_cast<int>(random_.Weighted({12, 43, 25, 13, 7}));
      bool diagnosisMissing = false;
      switch (index) {
        case card_case::LpuMissing: lpu = missing::Lpu; break;
        case card_case::RaionMissing: raion = missing::Raion; break;
        case card_case::NoPlaceNoAddress: place.clear(); address.clear(); break;
        // The address is drawn anew because the random gap above may have emptied it, and this
        // case is about the place alone.
        case card_case::NoPlace: place.clear(); address = Address(true); break;
        case card_case::NoAddress: place = locality.name; address.clear(); break;
        case card_case::NoDiagnosis: diagnoses = 0; break;
        case card_case::OneDiagnosis: diagnoses = 1; break;
        case card_case::SeveralDiagnoses: diagnoses = 3; break;
        case card_case::DiagnosisMissing: diagnoses = 1; diagnosisMissing = true; break;
        case card_case::NoLpuNoRaion: lpu.reset(); raion.reset(); break;
        default: break;
      }
      const int nom = static_cast<int>(index + 1);
      card.Int(nom)
          .Text(p.female ? surname.female : surname.male)
          .Text(name)
          .Text(p.female ? patronymic.female : patronymic.male)
          .Int(p.age)
          .Int(lpu)
          .Int(raion)
          .Text(place)
          .Text(address)
          .Insert();

      std::vector<int> chosen;
      // A repeated code is thrown away and drawn again, so the directory must hold at least four
      // different ones or the loop would not end.
      while (static_cast<int>(chosen.size()) < diagnoses) {
        const auto& pool = byWard_[p.ward];
        // The empty pool is tested first, so nothing is picked from it. One draw in five uses the
        // whole directory, which also lets a ward with a single diagnosis reach four.
        const Diagnosis& d = pool.empty() || random_.Percent(20) ? random_.Pick(v_.diagnoses) : *random_.Pick(pool);
        if (std::find(chosen.begin(), chosen.end(), d.nom7) != chosen.end()) continue;
        chosen.push_back(d.nom7);
      }
      if (diagnosisMissing) chosen.push_back(missing::Diagnosis);
      for (int nom7 : chosen) {
        // Uses ten codes from missing::Diagnosis on, so DIAG7 must hold none of them.
        if (random_.Percent(1)) nom7 = missing::Diagnosis + random_.Between(0, 9);
        diagnosis.Int(nom).Int(nom7).Insert();
      }
    }
    counts.push_back({"KARTA", card.Rows()});
    counts.push_back({"DIAG_PACIEN", diagnosis.Rows()});
  }

  // A directory code, now and then replaced by one the directory lacks, or by none.
  std::optional<int> WithGaps(int code, int missingCode) {
    // The second draw applies to the 99.2 percent that pass the first, so about 98.5 percent keep
    // their code.
    if (random_.Percent(0.8)) return missingCode;
    if (random_.Percent(0.7)) return std::nullopt;
    return code;
  }

  // A ward without a doctor of its own gets one from the whole staff, so that list must not be
  // empty.
  int DoctorOf(Ward ward) {
    std::vector<int> codes;
    for (const Doctor& d : in_.doctors) {
      if (d.ward == ward) codes.push_back(d.code);
    }
    if (codes.empty()) return random_.Pick(in_.doctors).code;
    return random_.Pick(codes);
  }

  // Draws the signs of one stay; a quarter of the stays leave at once with none. The numbers are
  // keys into SP_PRIZ_BOL, and each is added in one place, so none comes twice.
  std::vector<int> Signs(Ward ward, bool rural) {
    std::vector<int> signs;
    if (random_.Percent(25)) return signs;
    const bool emergency = ward == Trauma || ward == Infectious || random_.Percent(ward == Gynecology ? 30 : 55);
    if (random_.Percent(70)) signs.push_back(emergency ? 7 : 8);
    if (ward == Trauma) {
      // The index is added to the first code of a group: Trauma takes one of 4, 5 and 6, the other
      // wards one of 1, 2 and 3.
      signs.push_back(static_cast<int>(4 + random_.Weighted({70, 15, 15})));
      if (random_.Percent(8)) signs.push_back(12);
    } else if (random_.Percent(60)) {
      signs.push_back(static_cast<int>(1 + random_.Weighted({45, 25, 30})));
    }
    if (emergency && random_.Percent(50)) signs.push_back(9);
    if (rural && random_.Percent(60)) signs.push_back(10);
    if (random_.Percent(10)) signs.push_back(11);
    return signs;
  }

  void Stays(TableCounts& counts) {
    RowInserter stay = Inserter(
        "HIST_BOL", "NOM_H, NOM, DATE_POS, DATE_VIP, PR_END, MESTO_LECH, VPERVYE, COD_VR, N_REG, COD_RES, COD_ISH");
    RowInserter sign = Inserter("PRIZ_BOL", "NOM_H, N_PRBOL");
    spans_.reserve(static_cast<std::size_t>(size_.stays));
    for (long long index = 0; index < size_.stays; ++index) {
      // The first stays go through the cards in order, and the rest pick one at random. With 100
      // stays, positions 0 to 74 take cards 1 to 75 and the last 25 are returns, apart from the
      // few stays without a card.
      const long long patientIndex = index < cards_ ? index : static_cast<long long>(random_.Below(cards_));
      const bool noCard = random_.Percent(0.7) || index == stay_case::NoCard;
      const Patient patient = noCard ? NewPatient() : patients_[static_cast<std::size_t>(patientIndex)];
      // A stay without a card gets a number past the last one: with 75 cards, 76 to 150.
      const int nom = noCard ? static_cast<int>(cards_ + 1 + random_.Below(cards_)) : static_cast<int>(patientIndex + 1);
      Ward ward = patient.ward;
      // Some stays are in another ward than the patient's own; a child goes to Pediatrics or to
      // what stands in for it. Length, doctor and signs follow this ward.
      if (random_.Percent(15)) ward = patient.age < 18 ? Available(Pediatrics) : random_.Pick(in_.wards);

      const DayRange length = StayLength[ward];
      int days = random_.Between(length.shortest, length.longest);
      TDate admitted = lastDay_ - static_cast<TDate>(random_.Below(DaysCovered));
      if (index == stay_case::Unfinished) {
        admitted = lastDay_ - random_.Between(0, 2);
        // Admitted at most 2 days before the last day and staying at least 5, the patient is due
        // to leave 3 or more days after it, so the stay cannot come out finished.
        days = std::max(days, 5);
      }
      const bool finished = admitted + days <= lastDay_;
      std::optional<int> end = finished ? 1 : 0;
      if (random_.Percent(1.5)) end.reset();
      if (random_.Percent(0.5)) end = 2;
      // A stay past the first round of cards is a return and gets 1, as do 15 in 100 of the
      // others; 0 marks a first time.
      std::optional<int> first = index >= cards_ || random_.Percent(15) ? 1 : 0;
      if (random_.Percent(3)) first.reset();
      if (random_.Percent(1)) first = 2;
      std::optional<int> doctor = WithGaps(DoctorOf(ward), missing::Doctor);
      std::optional<int> regime = WithGaps(static_cast<int>(1 + random_.Weighted({45, 35, 15, 5})), missing::Regime);
      std::optional<int> result, outcome;
      if (finished) {
        const bool operated = ward == Surgery || ward == Trauma;
        const int resultCode = static_cast<int>(1 + (operated ? random_.Weighted({35, 55, 8, 2}) : random_.Weighted({20, 60, 15, 5})));
        const int outcomeCode = static_cast<int>(1 + random_.Weighted({88, 4, 4, 2, 2}));
        // Outcome 4 forces result 4, so the two codes agree before WithGaps may replace either.
        result = WithGaps(outcomeCode == 4 ? 4 : resultCode, missing::Result);
        outcome = WithGaps(outcomeCode, missing::Outcome);
      }
      switch (index) {
        case stay_case::DoctorMissing: doctor = missing::Doctor; break;
        case stay_case::DoctorNull: doctor.reset(); break;
        case stay_case::RegimeMissing: regime = missing::Regime; break;
        case stay_case::ResultMissing: result = missing::Result; break;
        case stay_case::OutcomeMissing: outcome = missing::Outcome; break;
        case stay_case::FirstNull: first.reset(); break;
        case stay_case::FirstOther: first = 2; break;
        case stay_case::EndNull: end.reset(); break;
        case stay_case::EndOther: end = 2; break;
        case stay_case::Unfinished: end = 0; break;
        // The flag is set back to what the dates say, since the gaps above may have emptied it or
        // made it 2.
        case stay_case::FirstTime: first = 0; end = finished ? 1 : 0; break;
        case stay_case::Repeated: first = 1; break;
        default: break;
      }
      const int nomH = static_cast<int>(index + 1);
      // The calls must keep the order of the column list. Whether the discharge date is given or 0
      // depends on the dates, not on the flag, which may have been changed.
      stay.Int(nomH)
          .Int(nom)
          .Date(admitted)
          .Date(finished ? admitted + days : 0)
          .Int(end)
          .Text(v_.wardNames[ward])
          .Int(first)
          .Int(doctor)
          .Int(regime)
          .Int(result)
          .Int(outcome)
          .Insert();
      // An unfinished stay is cut at the last day; with its planned length, examinations could
      // fall after it.
      spans_.push_back({nom, admitted, finished ? days : lastDay_ - admitted});

      std::vector<int> signs = Signs(ward, patient.rural);
      switch (index) {
        case stay_case::NoSigns: signs.clear(); break;
        case stay_case::OneSign: signs = {ward == Trauma ? 4 : 1}; break;
        case stay_case::SeveralSigns: signs = {7, 1, 9}; break;
        case stay_case::SignMissing: signs = {8, missing::Sign}; break;
        default: break;
      }
      for (int code : signs) {
        if (random_.Percent(0.5)) code = missing::Sign;
        sign.Int(nomH).Int(code).Insert();
      }
    }
    counts.push_back({"HIST_BOL", stay.Rows()});
    counts.push_back({"PRIZ_BOL", sign.Rows()});
  }

  void Examinations(TableCounts& counts) {
    RowInserter exam = Inserter("OBSLED", "NOM, DATE_OBSLED, N_ISSL, N_ISSL2, VRACH");
    TDate sameDay = 0;
    // The number of the card with several diagnoses, or of the last card if there are fewer:
    // min(7, 74) + 1 = 8 with 75 cards, min(7, 2) + 1 = 3 with three.
    const int severalDiagnoses = static_cast<int>(std::min<long long>(card_case::SeveralDiagnoses, cards_ - 1) + 1);
    for (long long index = 0; index < size_.examinations; ++index) {
      int nom;
      TDate day;
      if (!spans_.empty() && random_.Percent(70)) {
        // Most examinations are made during a stay.
        const StaySpan& span = random_.Pick(spans_);
        nom = span.nom;
        // The added 1 lets the day of discharge be drawn too: 7 days give an offset of 0 to 7, and
        // 0 days give the day of admission.
        day = span.admitted + static_cast<TDate>(random_.Below(static_cast<std::uint64_t>(span.days) + 1));
      } else {
        nom = static_cast<int>(1 + random_.Below(cards_));
        day = lastDay_ - static_cast<TDate>(random_.Below(DaysCovered));
      }
      const ExamKind& kind = *examKinds_[random_.Weighted(examWeights_)];
      std::optional<int> first = kind.parent, second = kind.code;
      std::string doctor = random_.Pick(in_.diagnosticians);
      if (random_.Percent(0.4)) nom = static_cast<int>(cards_ + 1 + random_.Below(cards_));
      if (random_.Percent(0.5)) first = missing::Exam1;
      if (random_.Percent(0.5)) second = missing::Exam2;
      if (random_.Percent(2)) doctor.clear();
      switch (index) {
        case exam_case::NoCard: nom = static_cast<int>(cards_ + 1); break;
        case exam_case::KindMissing: first = missing::Exam1; break;
        case exam_case::SecondKindMissing: second = missing::Exam2; break;
        case exam_case::KindNull: first.reset(); break;
        // Adding 1 turns the card's position into its number, so the examination belongs to the
        // patient whose code is missing from the directory.
        case exam_case::PatientLpuMissing: nom = card_case::LpuMissing + 1; break;
        case exam_case::PatientRaionMissing: nom = card_case::RaionMissing + 1; break;
        case exam_case::SameDayFirst: nom = severalDiagnoses; sameDay = day; break;
        case exam_case::SameDaySecond: nom = severalDiagnoses; day = sameDay; break;
        case exam_case::NoDoctor: doctor.clear(); break;
        default: break;
      }
      exam.Int(nom).Date(std::min(day, lastDay_)).Int(first).Int(second).Text(doctor).Insert();
    }
    counts.push_back({"OBSLED", exam.Rows()});
  }

  // Writes a single row with code 1. The values must keep the order of the fourteen columns, as
  // position is what ties them together.
  void Details(TableCounts& counts) {
    const InstitutionDetails& d = in_.details;
    RowInserter insert = Inserter("RECV_ST",
                                  "COD, NAME, NAME_FULL, R_CH, BANK, ADRES, GLAV_VR, GLAV_VR_DATPAD, KOD_OGRN, INN, "
                                  "KPP, KOR_SCHET, BIK, GLAV_BUH");
    insert.Int(1)
        .Text(d.name)
        .Text(d.nameFull)
        .Text(d.rCh)
        .Text(d.bank)
        .Text(d.adres)
        .Text(d.glavVr)
        .Text(d.glavVrDatpad)
        .Text(d.kodOgrn)
        .Text(d.inn)
        .Text(d.kpp)
        .Text(d.korSchet)
        .Text(d.bik)
        .Text(d.glavBuh)
        .Insert();
    counts.push_back({"RECV_ST", insert.Rows()});
  }

  TIBDatabase& db_;
  TIBTransaction& tr_;
  const Institution& in_;
  const Vocabulary& v_;
  const ClinicalSize size_;
  DemoRandom random_;
  const TDate lastDay_;
  const long long cards_;
  // Converted once to Windows-1251. The street names must be in the same encoding, because Address
  // joins them into one string.
  const std::string houseText_ = Cp1251FromUtf8(", д. ");
  const std::string flatText_ = Cp1251FromUtf8(", кв. ");
  std::array<std::vector<const Diagnosis*>, WardCount> byWard_;
  std::vector<const ExamKind*> examKinds_;
  std::vector<int> examWeights_;
  std::vector<int> districtWeights_;
  std::vector<Patient> patients_;
  std::vector<StaySpan> spans_;
};

}  // namespace

// The filler holds references to the first three arguments and ends with this call. An examination
// code unknown to the vocabulary comes out as std::logic_error.
TableCounts FillClinical(TIBDatabase& database, TIBTransaction& transaction, const Institution& institution,
                         const ClinicalSize& size, DemoRandom random, TDate lastDay) {
  return ClinicalFiller(database, transaction, institution, size, random, lastDay).Fill();
}

}  // namespace demo
