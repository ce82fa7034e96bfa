#pragma once
// The words the demo data is made of: names, places, directories. Held as Windows-1251
// bytes, the text of the databases; written in UTF-8 in the source and converted once.
#include <string>
#include <vector>

namespace demo {

// Places of treatment; a patient's usual ward decides the diagnoses and the doctor.
enum Ward : int {
  Therapy, Cardiology, Neurology, Surgery, Trauma, Pediatrics, Gynecology, Infectious, DayCare, WardCount
};

struct Code {
  int code;
  std::string name;
  int weight = 1;
};

struct NamePair {  // male and female forms
  std::string male;
  std::string female;
};

struct Doctor {
  int code;
  std::string fam, nam, otch;  // otch may be empty
  Ward ward;
};

struct Diagnosis {
  int nom7;
  std::string kod;
  std::string name;
  Ward ward;
};

struct ExamKind {  // second level, under a first-level kind
  int code;
  std::string name;
  int parent;
  int weight;
};

struct Locality {
  std::string name;
  bool town;  // flats in the addresses
  int weight;
};

struct District {
  int code;
  std::string name;
  int weight;
  std::vector<Locality> localities;
  std::vector<int> lpus;  // the institutions its people are attached to
};

struct InstitutionDetails {  // the RECV_ST row
  std::string name, nameFull, rCh, bank, adres, glavVr, glavVrDatpad, kodOgrn, inn, kpp, korSchet, bik, glavBuh;
};

// A clinical database's own world: its institution, its people's places, its staff.
struct Institution {
  InstitutionDetails details;
  std::vector<Code> lpus;       // SP_LPU (KOD_LPU)
  int childrenLpu;              // where the town's children are attached, 0 when none
  std::vector<District> districts;
  std::vector<Doctor> doctors;
  std::vector<Ward> wards;      // wards it has; others are treated in Therapy or Surgery
  std::vector<int> examKinds;   // second-level examinations it does
  std::vector<std::string> diagnosticians;  // OBSLED.VRACH
};

struct LabDepartment {
  int code;
  std::string name;
  int lpu;
  int weight;
};

struct Vocabulary {
  std::vector<NamePair> surnames;
  std::vector<std::string> maleNames, femaleNames, childMaleNames, childFemaleNames;
  std::vector<NamePair> patronymics;
  std::vector<std::string> streets;

  std::vector<std::string> wardNames;  // by Ward
  std::vector<Code> regimes, results, outcomes, signs, exams1;
  std::vector<ExamKind> exams2;
  std::vector<Diagnosis> diagnoses;
  Institution main, second;

  std::vector<Code> labLpus, labTests, financing;
  std::vector<LabDepartment> labDepartments;
};

// Converted on the first call; safe to share between threads afterwards.
const Vocabulary& DemoVocabulary();

// Codes that no directory holds, for the gaps the reports must cope with.
namespace missing {
inline constexpr int Lpu = 77, Raion = 13, Doctor = 999, Regime = 9, Result = 8, Outcome = 7;
inline constexpr int Exam1 = 9, Exam2 = 99, Sign = 40, Diagnosis = 9001;
inline constexpr int LabLpu = 15, LabDepartment = 30, LabTest = 500, Financing = 9;
}  // namespace missing

}  // namespace demo
