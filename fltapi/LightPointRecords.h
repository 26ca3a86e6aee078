// -*- c++ -*-
#ifndef FLTAPI_LIGHTPOINTRECORDS
#define FLTAPI_LIGHTPOINTRECORDS 1

#include <fltapi/PrimNodeRecord.h>
#include <fltapi/RecordKind.h>

#include <osg/Vec3f>

#include <cstdint>
#include <string>

namespace fltapi {

class VertexListRecord;

/// Inline light point (111): a group of light points, at the vertices of its vertex
/// list, carrying every appearance and animation setting itself.
class LightPointRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(LightPointRecord, 111)
    static constexpr uint64_t SIZE = 156;

    static constexpr uint32_t NO_BACK_COLOR = 0x40000000u;
    static constexpr uint32_t PROXIMITY_OCCULTING = 0x10000000u;
    static constexpr uint32_t REFLECTIVE_ONLY = 0x08000000u;
    static constexpr uint32_t PERSPECTIVE_MODE = 0x00800000u;
    static constexpr uint32_t FLASHING = 0x00400000u;
    static constexpr uint32_t ROTATING = 0x00200000u;
    static constexpr uint32_t ROTATE_COUNTER_CLOCKWISE = 0x00100000u;
    static constexpr uint32_t DISPLAY_IN_DAYLIGHT = 0x00010000u;
    static constexpr uint32_t DISPLAY_AT_DUSK = 0x00008000u;
    static constexpr uint32_t DISPLAY_AT_NIGHT = 0x00004000u;

    explicit LightPointRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return SIZE; }
    FLTAPI_ID_NAMING_MEMBERS
    bool byteSwap() override;
    /// The node's records, then the subface block that may follow.
    bool read(Input& stream) override;

    int getSurfaceMaterialCode() const { return getField<int16_t>(12); }
    void setSurfaceMaterialCode(int v) { setField<int16_t>(12, static_cast<int16_t>(v)); }
    int getFeatureId() const { return getField<int16_t>(14); }
    void setFeatureId(int v) { setField<int16_t>(14, static_cast<int16_t>(v)); }
    /// Colour index times 128 plus intensity, -1 for none.
    int32_t getBackColor() const { return getField<int32_t>(16); }
    void setBackColor(int32_t v) { setField<int32_t>(16, v); }
    /// 0 raster, 1 calligraphic, 2 either.
    int32_t getDisplayMode() const { return getField<int32_t>(20); }
    void setDisplayMode(int32_t v) { setField<int32_t>(20, v); }
    float getIntensity() const { return getField<float>(24); }
    void setIntensity(float v) { setField<float>(24, v); }
    float getBackIntensity() const { return getField<float>(28); }
    void setBackIntensity(float v) { setField<float>(28, v); }
    float getMinimumDefocus() const { return getField<float>(32); }
    void setMinimumDefocus(float v) { setField<float>(32, v); }
    float getMaximumDefocus() const { return getField<float>(36); }
    void setMaximumDefocus(float v) { setField<float>(36, v); }
    // The file stores these modes as 0 for on.
    bool getFading() const { return getField<int32_t>(40, 1) == 0; }
    void setFading(bool on) { setField<int32_t>(40, on ? 0 : 1); }
    bool getFogPunch() const { return getField<int32_t>(44, 1) == 0; }
    void setFogPunch(bool on) { setField<int32_t>(44, on ? 0 : 1); }
    void setDirectional(bool on) { setField<int32_t>(48, on ? 0 : 1); }
    /// 0 depth buffer, 1 slant range.
    int32_t getRangeMode() const { return getField<int32_t>(52); }
    void setRangeMode(int32_t v) { setField<int32_t>(52, v); }
    float getMinimumPixelSize() const { return getField<float>(56); }
    void setMinimumPixelSize(float v) { setField<float>(56, v); }
    float getMaximumPixelSize() const { return getField<float>(60); }
    void setMaximumPixelSize(float v) { setField<float>(60, v); }
    float getActualSize() const { return getField<float>(64); }
    void setActualSize(float v) { setField<float>(64, v); }
    float getTransparentFalloffPixelSize() const { return getField<float>(68); }
    void setTransparentFalloffPixelSize(float v) { setField<float>(68, v); }
    float getTransparentFalloffExponent() const { return getField<float>(72); }
    void setTransparentFalloffExponent(float v) { setField<float>(72, v); }
    float getTransparentFalloffScalar() const { return getField<float>(76); }
    void setTransparentFalloffScalar(float v) { setField<float>(76, v); }
    float getTransparentFalloffClamp() const { return getField<float>(80); }
    void setTransparentFalloffClamp(float v) { setField<float>(80, v); }
    float getFogScalar() const { return getField<float>(84); }
    void setFogScalar(float v) { setField<float>(84, v); }
    float getFogIntensity() const { return getField<float>(88); }
    void setFogIntensity(float v) { setField<float>(88, v); }
    float getSizeDifferenceThreshold() const { return getField<float>(92); }
    void setSizeDifferenceThreshold(float v) { setField<float>(92, v); }
    /// 0 omnidirectional, 1 unidirectional, 2 bidirectional.
    int32_t getDirectionality() const { return getField<int32_t>(96); }
    void setDirectionality(int32_t v) { setField<int32_t>(96, v); }
    float getHorizontalLobeAngle() const { return getField<float>(100); }
    void setHorizontalLobeAngle(float v) { setField<float>(100, v); }
    float getVerticalLobeAngle() const { return getField<float>(104); }
    void setVerticalLobeAngle(float v) { setField<float>(104, v); }
    float getLobeRollAngle() const { return getField<float>(108); }
    void setLobeRollAngle(float v) { setField<float>(108, v); }
    float getDirectionalFalloffExponent() const { return getField<float>(112); }
    void setDirectionalFalloffExponent(float v) { setField<float>(112, v); }
    float getDirectionalAmbientIntensity() const { return getField<float>(116); }
    void setDirectionalAmbientIntensity(float v) { setField<float>(116, v); }
    float getAnimationPeriod() const { return getField<float>(120); }
    void setAnimationPeriod(float v) { setField<float>(120, v); }
    float getAnimationPhaseDelay() const { return getField<float>(124); }
    void setAnimationPhaseDelay(float v) { setField<float>(124, v); }
    float getAnimationEnabledPeriod() const { return getField<float>(128); }
    void setAnimationEnabledPeriod(float v) { setField<float>(128, v); }
    float getSignificance() const { return getField<float>(132); }
    void setSignificance(float v) { setField<float>(132, v); }
    int32_t getDrawOrder() const { return getField<int32_t>(136); }
    void setDrawOrder(int32_t v) { setField<int32_t>(136, v); }
    osg::Vec3f getRotationAxis() const;
    void setRotationAxis(const osg::Vec3f& axis);

    // Flags (u32 at 140); the file stores "no back colour".
    bool getUseBackColor() const { return !hasFlags(140, NO_BACK_COLOR); }
    void setUseBackColor(bool on) { setFlags(140, NO_BACK_COLOR, !on); }
    bool getProximityOcculting() const { return hasFlags(140, PROXIMITY_OCCULTING); }
    void setProximityOcculting(bool on) { setFlags(140, PROXIMITY_OCCULTING, on); }
    bool getReflectiveOnly() const { return hasFlags(140, REFLECTIVE_ONLY); }
    void setReflectiveOnly(bool on) { setFlags(140, REFLECTIVE_ONLY, on); }
    /// 0 never, 1 low, 2 medium, 3 high; other values change nothing.
    int getRandomizeIntensity() const;
    void setRandomizeIntensity(int v);
    bool getPerspectiveMode() const { return hasFlags(140, PERSPECTIVE_MODE); }
    void setPerspectiveMode(bool on) { setFlags(140, PERSPECTIVE_MODE, on); }
    bool getFlashing() const { return hasFlags(140, FLASHING); }
    void setFlashing(bool on) { setFlags(140, FLASHING, on); }
    bool getRotating() const { return hasFlags(140, ROTATING); }
    void setRotating(bool on) { setFlags(140, ROTATING, on); }
    bool getRotateCounterClockwise() const { return hasFlags(140, ROTATE_COUNTER_CLOCKWISE); }
    void setRotateCounterClockwise(bool on) { setFlags(140, ROTATE_COUNTER_CLOCKWISE, on); }
    /// 0 low, 1 medium, 2 high, 3 undefined; other values change nothing.
    int getQuality() const;
    void setQuality(int v);
    bool getDisplayInDaylight() const { return hasFlags(140, DISPLAY_IN_DAYLIGHT); }
    void setDisplayInDaylight(bool on) { setFlags(140, DISPLAY_IN_DAYLIGHT, on); }
    bool getDisplayAtDusk() const { return hasFlags(140, DISPLAY_AT_DUSK); }
    void setDisplayAtDusk(bool on) { setFlags(140, DISPLAY_AT_DUSK, on); }
    bool getDisplayAtNight() const { return hasFlags(140, DISPLAY_AT_NIGHT); }
    void setDisplayAtNight(bool on) { setFlags(140, DISPLAY_AT_NIGHT, on); }

    /// The first vertex list child, or null.
    VertexListRecord* getVertexList() const;
    int32_t getNumVertices() const;
    /// Null without a list, out of range, or while the list belongs to no database.
    Record* getVertex(int32_t i) const;

    static void setDefaults(unsigned char* buffer);

protected:
    ~LightPointRecord() override;
};

/// Indexed light point (130, from 15.8): a light point whose appearance and
/// animation are entries of the light point palettes.
class IndexedLightPointRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(IndexedLightPointRecord, 130)
    static constexpr uint64_t SIZE = 28;

    explicit IndexedLightPointRecord(unsigned char* buffer = nullptr);
    /// Not in files before 15.8.
    uint64_t getSize(int formatRevision) const override { return formatRevision < 1580 ? 0 : SIZE; }
    FLTAPI_ID_NAMING_MEMBERS
    bool byteSwap() override;
    bool read(Input& stream) override;

    int32_t getAppearanceIndex() const { return getField<int32_t>(12, -1); }
    void setAppearanceIndex(const int32_t& v) { setField<int32_t>(12, v); }
    /// -1 for none.
    int32_t getAnimationIndex() const { return getField<int32_t>(16, -1); }
    void setAnimationIndex(const int32_t& v) { setField<int32_t>(16, v); }
    int32_t getDrawOrder() const { return getField<int32_t>(20); }
    void setDrawOrder(const int32_t& v) { setField<int32_t>(20, v); }

    VertexListRecord* getVertexList() const;
    int32_t getNumVertices() const;
    Record* getVertex(int32_t i) const;

    /// A new inline light point with this one's palette settings, draw order, vertex
    /// list and (converted) subtree; null without a database. This record is unchanged.
    LightPointRecord* convertToLightPoint() const;

    static void setDefaults(unsigned char* buffer);

protected:
    ~IndexedLightPointRecord() override;
};

/// Light point system (131, from 15.8): switches, dims and animates the light points
/// below it together.
class LightPointSystemRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(LightPointSystemRecord, 131)
    static constexpr uint64_t SIZE = 24;
    static constexpr uint32_t ENABLED = 0x80000000u;

    explicit LightPointSystemRecord(unsigned char* buffer = nullptr);
    /// Not in files before 15.8: neither the system nor what is below it is written then.
    uint64_t getSize(int formatRevision) const override { return formatRevision < 1580 ? 0 : SIZE; }
    FLTAPI_ID_NAMING_MEMBERS
    bool byteSwap() override;

    float getIntensity() const { return getField<float>(12); }
    void setIntensity(const float& v) { setField<float>(12, v); }
    /// 0 on, 1 off, 2 random.
    int32_t getAnimationState() const { return getField<int32_t>(16); }
    void setAnimationState(const int32_t& v) { setField<int32_t>(16, v); }
    bool isEnabled() const { return hasFlags(20, ENABLED); }
    void setEnabled(const bool& on) { setFlags(20, ENABLED, on); }

    static void setDefaults(unsigned char* buffer);

protected:
    ~LightPointSystemRecord() override;
};

/// Light source (101): a light of the light source palette placed in the database.
/// Its users read and write its bytes directly.
class LightSourceRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(LightSourceRecord, 101)
    static constexpr uint64_t SIZE = 64;

    explicit LightSourceRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return SIZE; }
    FLTAPI_ID_NAMING_MEMBERS
    bool byteSwap() override;

    static void setDefaults(unsigned char* buffer);

protected:
    ~LightSourceRecord() override;
};

} // namespace fltapi

#endif
