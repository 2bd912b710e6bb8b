// tas86 writes its object modules through the toolchain's OMF record layer.
#pragma once

#include "omfrecords.h"

namespace tas86 {

using omf::Bytes;
using enum omf::RecordType;
using omf::FrameRecord;
using omf::IndexSize;
using omf::kRecordBuffer;
using omf::OmfOverflow;
using omf::PutIndex;
using omf::PutName;
using omf::PutWord;
using omf::RecordBuilder;

}  // namespace tas86
