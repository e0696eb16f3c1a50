"""What the module can do so far: it imports and shows its public names."""

import kestrova_community

print(f"kestrova_community from {kestrova_community.__file__}")
print(f"public names: {', '.join(kestrova_community.__all__)}")
print(f"CoverageMap: {kestrova_community.CoverageMap.__doc__}")
