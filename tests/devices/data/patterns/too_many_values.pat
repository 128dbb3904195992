[General]
FileType=Actuator Pattern Set
PatternCount=5000
VoltageCount=5000
