import kestrova_community


def test_module_exports_coverage_map():
    assert kestrova_community.__all__ == ["CoverageMap"]
    assert isinstance(kestrova_community.CoverageMap, type)
    assert kestrova_community.CoverageMap.__module__ == "kestrova_community"
